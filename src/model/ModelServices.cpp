#include "model/ModelServices.h"

#include <QLocale>
#include <mutex>
#include <utility>

namespace kt::model {
namespace {

struct Services {
    std::mutex mutex;
    CommonPathProvider path;
    LanguageProvider language;
};

Services& services() {
    static Services s;
    return s;
}

// Primary language numbers of the locale's language (the platform's
// language identifiers), with the default sub-language 1.
std::uint16_t localeLanguageId() {
    struct Entry {
        QLocale::Language language;
        std::uint16_t primary;
    };
    static const Entry kTable[] = {
        {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02},       {QLocale::Catalan, 0x03},
        {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},           {QLocale::Danish, 0x06},
        {QLocale::German, 0x07},     {QLocale::Greek, 0x08},           {QLocale::English, 0x09},
        {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},         {QLocale::French, 0x0C},
        {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E},       {QLocale::Icelandic, 0x0F},
        {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},        {QLocale::Korean, 0x12},
        {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
        {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},        {QLocale::Russian, 0x19},
        {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},          {QLocale::Swedish, 0x1D},
        {QLocale::Thai, 0x1E},       {QLocale::Turkish, 0x1F},         {QLocale::Indonesian, 0x21},
        {QLocale::Ukrainian, 0x22},  {QLocale::Slovenian, 0x24},
    };
    const QLocale::Language lang = QLocale::system().language();
    for (const Entry& e : kTable)
        if (e.language == lang)
            return static_cast<std::uint16_t>(0x0400 | e.primary);
    return 0x0409;
}

}  // namespace

void SetCommonPathProvider(CommonPathProvider provider) {
    std::lock_guard lock(services().mutex);
    services().path = std::move(provider);
}

bool GetCommonPath(std::string& path, std::uint16_t selector) {
    CommonPathProvider provider;
    {
        std::lock_guard lock(services().mutex);
        provider = services().path;
    }
    if (!provider) {
        path.clear();
        return false;
    }
    return provider(path, selector);
}

void SetUserLanguageProvider(LanguageProvider provider) {
    std::lock_guard lock(services().mutex);
    services().language = std::move(provider);
}

std::uint16_t UserDefaultLanguageId() {
    LanguageProvider provider;
    {
        std::lock_guard lock(services().mutex);
        provider = services().language;
    }
    return provider ? provider() : localeLanguageId();
}

}  // namespace kt::model
