// String ids and request tags of the links and non-volatile memory dialogs.
#pragma once

#include <cstdint>

namespace kt::parmdlg {

// Links.
constexpr std::uint32_t kIdsLinkSinks = 40253;
constexpr std::uint32_t kIdsLinkLinkedTo = 40254;
constexpr std::uint32_t kIdsLinksTitle = 40255;
constexpr std::uint32_t kIdsLinksCreating = 40256;
constexpr std::uint32_t kIdsLinksReading = 40257;
constexpr std::uint32_t kIdsLinksClearError = 40258;
constexpr std::uint32_t kIdsLinkWriteTypeError = 40259;
constexpr std::uint32_t kIdsLinkWriteError = 40260;
constexpr std::uint32_t kIdsLinkReadError = 40261;
constexpr std::uint32_t kIdsLinksSourceError = 40262;
constexpr std::uint32_t kIdsLinksClearAsk = 40263;
constexpr std::uint32_t kIdsNoLink = 40264;
constexpr std::uint32_t kIdsUnknownLink = 40265;
constexpr std::uint32_t kIdsLinkSources = 266;
constexpr std::uint32_t kIdsSourceNoLink = 267;

constexpr std::uint16_t kTagLinkDescriptor = 30;
constexpr std::uint16_t kTagLinkRead = 37;
constexpr std::uint16_t kTagLinkWrite = 38;
constexpr std::uint16_t kTagLinksClear = 39;

// Non-volatile memory.
constexpr std::uint32_t kIdsNvsDefaultsDone = 174;
constexpr std::uint32_t kIdsNvsRecallDone = 175;
constexpr std::uint32_t kIdsNvsSaveDone = 176;
constexpr std::uint32_t kIdsNvsError = 177;
constexpr std::uint32_t kIdsNvsDefaultsCaution = 178;
constexpr std::uint32_t kIdsNvsRecallCaution = 179;
constexpr std::uint32_t kIdsNvsSaveCaution = 180;
constexpr std::uint32_t kIdsNvsTitle = 40266;

constexpr std::uint16_t kTagNvsRecall = 0;
constexpr std::uint16_t kTagNvsDefaults = 1;
constexpr std::uint16_t kTagNvsSave = 2;
constexpr std::uint16_t kTagNvsFamilyText = 5;
constexpr std::uint16_t kTagNvsConfigText = 6;

}  // namespace kt::parmdlg
