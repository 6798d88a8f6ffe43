// The simulated node's object model: a product at port 0 and peripherals on
// ports 1-6 (and the local serial converter at port 100 where the node has
// one), loaded from a device description file. It answers the request model
// of wire/Request.h exactly as a real node answers it over either link.
//
// Every public operation takes the node's lock, so one node may be shared by
// several transports and a thread that ticks it. FindDevice hands out a
// pointer into the node: change the device through it only while nothing else
// uses the node; reading what no request changes (identity, flags, limits,
// files) is always safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wire/Ops.h"
#include "wire/Request.h"

namespace kt::sim {

// Descriptor flag bits (the same in both descriptor layouts).
namespace flag {
constexpr std::uint32_t kTypeMask = 0x7;
constexpr std::uint32_t kSigned = 0x8;
constexpr std::uint32_t kHidden = 0x10;
constexpr std::uint32_t kNotLinkSink = 0x20;
constexpr std::uint32_t kNotNvs = 0x40;
constexpr std::uint32_t kEnum = 0x80;
constexpr std::uint32_t kWritable = 0x100;
constexpr std::uint32_t kNotInRun = 0x200;
constexpr std::uint32_t kNotLinkSource = 0x4000000;
}  // namespace flag

// Data types of the descriptor flag word.
enum DataType : std::uint32_t {
    kBin8 = 0,
    kBin16 = 1,
    kInt8 = 2,
    kInt16 = 3,
    kInt32 = 4,
    kChar = 5,
    kReal = 6,
    kRevision = 7,
    kBin32 = 15,
};
std::uint32_t DataTypeOf(std::uint32_t flags);
std::size_t DataSizeOf(std::uint32_t flags);  // 1, 2 or 4; 0 for an unknown type

// The device's own error codes (answered as wire::kStatusDeviceError).
namespace err {
constexpr std::uint8_t kServiceNotSupported = 1;
constexpr std::uint8_t kServiceNotValid = 2;
constexpr std::uint8_t kClassNotSupported = 3;
constexpr std::uint8_t kInstanceNotSupported = 4;
constexpr std::uint8_t kAttributeNotSupported = 5;
constexpr std::uint8_t kOutOfRange = 6;
constexpr std::uint8_t kStateConflict = 7;
constexpr std::uint8_t kNoResponse = 10;
}  // namespace err

struct Parameter {
    std::uint16_t number = 0;
    std::string name;   // up to 16 characters
    std::string units;  // up to 4 characters
    std::uint32_t flags = 3;
    std::uint32_t value = 0;  // raw word in the data size (IEEE bits for reals)
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t defaultValue = 0;
    std::uint16_t multiplier = 1, divisor = 1, base = 1;
    std::int16_t offset = 0;
    std::uint16_t linkSource = 0;
    std::vector<std::string> texts;  // enumeration texts by value, or bit texts by bit
    std::string live;                // the running quantity it follows on Tick ("" = none)
    std::uint32_t stored = 0;        // the value kept in non-volatile memory
    // A fault switch: writing value v (1 and up) trips the product with the
    // fault code at index v and the text of value v; the switch then reads 0.
    std::vector<std::uint16_t> tripCodes;
};

// Names in other languages, by language code (the device's current
// language picks one; the plain name otherwise).
using Names = std::map<std::uint8_t, std::string>;

struct Group {
    std::string name;
    Names names;
    bool hidden = false;
    std::vector<std::uint16_t> elements;  // parameter numbers
};

struct File {
    std::string name;
    Names names;
    bool hidden = false;
    std::vector<Group> groups;
};

struct QueueEntry {
    std::uint16_t code = 0;
    std::string text;
    bool hasTime = false;
    bool realTimeClock = false;  // else elapsed milliseconds
    std::uint64_t time = 0;      // stamp as the device keeps it (Layouts: 8 bytes)
};

struct FlashObject {
    std::string name;
    std::uint8_t revMajor = 1, revMinor = 0;
    std::uint16_t build = 0;
    std::uint16_t checksum = 0;
};

struct Component {
    std::string name;
    std::uint8_t revMajor = 1, revMinor = 0;
    std::uint8_t hardwareChange = 0;
    std::uint8_t firstFlashObject = 0;  // number of its first flash object (1-based)
    std::uint8_t flashObjectCount = 0;
};

struct Micro {
    std::uint16_t firmware = 100;  // revision x 100
    std::uint16_t language = 0;
    std::string text;
};

using Block = std::array<std::uint8_t, 66>;

struct ConfigInstance {
    std::string name;              // up to 16 characters
    std::uint32_t descriptor = 0;  // low byte 0: the device's own configuration set
    std::uint16_t errorCount = 0;
    std::vector<Block> blocks;  // a stored set; the device's own set is built from its values
};

struct NetworkSettings {
    bool present = false;
    std::uint32_t ip = 0, mask = 0, gateway = 0;  // first octet most significant
    bool bootp = false;
};

struct PeripheralNetwork {
    bool present = false;
    std::uint16_t instances = 1;
    std::string text;
    std::uint8_t addressSize = 1;
    std::uint64_t minimum = 0, maximum = 0, address = 0;
    std::uint64_t descriptor = 0;
};

// How the product is driven: which parameters carry the reference, the
// feedback and (older bus) the status, and the figures of the motor model.
struct DriveControl {
    bool present = false;
    std::uint16_t referenceParm = 0;
    std::uint16_t feedbackParm = 0;
    std::uint16_t statusParm = 0;
    double accel = 10.0;         // Hz per second
    double jog = 5.0;            // Hz
    double maxFrequency = 60.0;  // Hz
    double ratedCurrent = 10.0;  // A
    double ratedVoltage = 480.0;
    double ratedPower = 5.5;  // kW
    double dcBus = 650.0;     // V
};

struct DriveState {
    bool running = false;
    bool jogging = false;
    bool forward = true;
    bool faulted = false;
    bool alarm = false;
    bool hostControl = false;         // data-table file 42 word 3 is not 0
    std::uint32_t controlSource = 0;  // who holds control while hostControl is set
    // Seconds without any message while controlled; the drive stops and
    // faults when it reaches the communication time-out (file 42 word 3).
    double idleSeconds = 0;
    bool commLoss = false;  // the last fault was the communication-loss time-out
    std::uint16_t command = 0;
    double frequency = 0;   // Hz
    double runSeconds = 0;  // total running time
    std::map<std::uint16_t, std::uint16_t> file42;
};

struct Device {
    std::uint8_t port = 0;
    bool tamlink = false;  // older peripheral bus: 16-bit descriptor layout
    // Identity.
    std::uint16_t vendor = 0;
    std::uint8_t family = 0;
    std::uint8_t config = 0;
    std::uint8_t series = 0;
    std::uint8_t revMajor = 1, revMinor = 0;
    std::uint16_t customCode = 0, customRev = 0;
    std::uint8_t language = 0;
    std::uint64_t options = 0;
    std::uint32_t serialNumber = 0;
    std::string familyText, configText, customText, statusText;
    std::vector<Parameter> parameters;  // parameter i+1 at index i
    std::vector<File> files;
    // Everything else a service reads, by service name, as raw payload bytes.
    std::map<std::string, wire::Bytes> extra;

    bool supportsLinks = true;
    std::uint16_t writeProtect = 0;
    std::vector<std::uint8_t> languages;
    std::vector<std::uint8_t> familyCodes;
    std::uint32_t fastDownload = 0;
    std::vector<QueueEntry> faultQueue, alarmQueue;
    std::uint8_t tripIndex = 0;
    std::vector<Parameter> diagnostics;  // item i+1 at index i
    std::uint16_t diagEnumOffset = 0;
    std::vector<Component> components;
    std::vector<FlashObject> flashObjects;  // object i+1 at index i
    std::vector<Micro> micros;
    std::vector<ConfigInstance> configInstances;
    NetworkSettings network;
    PeripheralNetwork peripheralNetwork;
    DriveControl control;
    DriveState state;

    bool IsLocalConverter() const { return family == 0 && config == 0; }
    bool HasAdapterParms() const { return family == 0 && config == 5; }
};

struct NodeIdentity {
    std::uint8_t interfaceCode = 139;  // reported by Who at byte 5 of the answer
    std::uint32_t ipv4 = 0x7F000001;
    std::uint8_t station = 1;
    bool bootMode = false;
    std::string name;                // 16 characters, blank-padded
    std::uint8_t adapterPort = 0;    // the port of the node's communication adapter
    std::uint8_t interfacePort = 0;  // the device whose identity Who reports
    std::uint16_t tamlinkStatus = 0;
};

class Node {
  public:
    static std::unique_ptr<Node> LoadFile(const std::string& path, std::string* error);
    static std::unique_ptr<Node> LoadJson(const std::string& text, std::string* error);

    // Who sends a request: the program's transports send as kOwnSource; a
    // test (or a second program) sends as another source. A drive held by
    // one source refuses control and commands from every other.
    static constexpr std::uint32_t kOwnSource = 0;

    // Answers one request. Thread-safe.
    wire::Reply Handle(const wire::Request& request);
    wire::Reply Handle(const wire::Request& request, std::uint32_t source);

    // Another control source takes the product (timeoutSeconds 0: it never
    // times out), as a second device writing its file 42 would.
    void HoldControl(std::uint32_t source, std::uint16_t timeoutSeconds);

    // Advances the running drive by `seconds`: the output frequency ramps
    // toward the reference (or to 0 when stopped), and every parameter marked
    // live takes the new running values.
    void Tick(double seconds);
    // Starts (or stops) the product as its own start (stop) command would.
    void SetRunning(bool running);
    // Trips the product: it stops and is faulted, and the fault goes to the
    // front of its fault queue with a clock stamp of the present time.
    void Trip(std::uint16_t code, const std::string& text);

    NodeIdentity Identity() const;
    // Direct access for tests and the command that runs the node.
    Device* FindDevice(std::uint8_t port);
    std::optional<std::uint32_t> ParameterValue(std::uint8_t port, std::uint16_t number) const;
    bool SetParameterValue(std::uint8_t port, std::uint16_t number, std::uint32_t value);
    DriveState State() const;  // of the product

    // Fault injection: the next requests (or all, count < 0) that match are
    // answered with `status`/`extStatus` instead of their reply.
    struct Fault {
        std::optional<wire::Op> op;        // any op when empty
        std::optional<std::uint8_t> port;  // any port when empty
        std::uint8_t status = 0;
        std::uint16_t extStatus = 0;
        int count = 1;
        // Matching requests answered as usual before the fault takes (the
        // third block write, say).
        int skip = 0;
    };
    void InjectFault(Fault fault);
    void ClearFaults();

  private:
    Node() = default;
    wire::Reply handleLocked(const wire::Request& request);
    Device* device(std::uint8_t port);
    const Device* device(std::uint8_t port) const;
    Device* interfaceDevice();
    Device* product() { return device(0); }
    void refreshLive();
    void tripLocked(std::uint16_t code, const std::string& text);

    mutable std::mutex m_mutex;
    std::uint32_t m_source = kOwnSource;  // of the request being answered
    NodeIdentity m_identity;
    std::vector<Device> m_devices;
    std::vector<Fault> m_faults;
    // A firmware image being taken (the firmware update object).
    struct FirmwareTransfer {
        std::uint8_t port = 0;
        std::uint8_t object = 0;
        std::uint8_t revMajor = 0, revMinor = 0;
        std::uint16_t build = 0;
        std::uint32_t length = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<FirmwareTransfer> m_firmware;
    friend class NodeLoader;
    friend class Services;
};

// The steps of a configuration-set transfer, by the names the simulated
// node's command line takes: "instances", "descriptor", "name", "rename",
// "block-count", "block-read", "block-write", "run-state", "family-codes".
// The operation of a step; empty for an unknown name.
std::optional<wire::Op> ConfigSetStepOp(const std::string& step);
// The names, in that order.
const std::vector<std::string>& ConfigSetSteps();

// The standard description shipped with the program (a drive with peripherals).
std::string StandardDevicePath();
// An older-bus drive behind the local serial converter.
std::string TamlinkDevicePath();

}  // namespace kt::sim
