#include "sim/df1/LineAdapters.h"

#include "sim/Node.h"

namespace kt::sim::df1 {
namespace {

constexpr const char* kConverter = R"({
  "node": {"station": 1, "interfaceCode": 127, "name": "Serial Line", "interfacePort": 100},
  "devices": [
    {"port": 0, "tamlink": true, "vendor": 1, "family": 9, "config": 1,
     "familyText": "Line Device"},
    {"port": 100, "vendor": 1, "family": 0, "config": 0, "series": 1, "revision": "1.007",
     "familyText": "Serial Converter", "configText": "RS-232",
     "converterValues": [3, 3, 0, 0, 1, 107, 31]}
  ]
})";

constexpr const char* kGateway = R"({
  "node": {"station": 0, "interfaceCode": 135, "name": "DF1 Gateway", "interfacePort": 0},
  "devices": [
    {"port": 0, "tamlink": true, "vendor": 1, "family": 0, "config": 5, "series": 1,
     "revision": "3.001", "familyText": "DF1 Gateway", "configText": "Serial to Net",
     "parameters": [
       {"name": "Net Address", "max": 63, "value": 0, "writable": true},
       {"name": "Net Timeout", "units": "Secs", "min": 1, "max": 60, "value": 5, "default": 5,
        "writable": true},
       {"name": "Net Retries", "max": 10, "value": 3, "default": 3, "writable": true},
       {"name": "Max Node Address", "min": 1, "max": 63, "value": 31, "default": 31,
        "writable": true},
       {"name": "Series Number", "value": 1},
       {"name": "Firmware Version", "decimals": 2, "value": 301}
     ]}
  ]
})";

std::shared_ptr<Node> load(const char* text, std::string* error) {
    std::string why;
    std::shared_ptr<Node> node = Node::LoadJson(text, &why);
    if (!node && error)
        *error = "built-in line device: " + why;
    return node;
}

}  // namespace

std::shared_ptr<Node> MakeLocalConverter(std::string* error) {
    return load(kConverter, error);
}

std::shared_ptr<Node> MakeGatewayAdapter(std::string* error) {
    return load(kGateway, error);
}

}  // namespace kt::sim::df1
