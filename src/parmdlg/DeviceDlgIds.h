// String ids and request tags of the links and non-volatile memory dialogs.
#pragma once

#include <cstdint>

#include "res/StringIds.h"

namespace kt::parmdlg {

// Links.
constexpr std::uint32_t kIdsLinkSinks = IDS_LINK_SINKS;
constexpr std::uint32_t kIdsLinkLinkedTo = IDS_LINK_LINKED_TO;
constexpr std::uint32_t kIdsLinksTitle = IDS_LINKS_TITLE;
constexpr std::uint32_t kIdsLinksCreating = IDS_LINKS_CREATING;
constexpr std::uint32_t kIdsLinksReading = IDS_LINKS_READING;
constexpr std::uint32_t kIdsLinksClearError = IDS_LINKS_CLEAR_ERROR;
// Chosen over kIdsLinkWriteError when a failed write reports error code 7 and the connection kind
// is not 1.
constexpr std::uint32_t kIdsLinkWriteTypeError = IDS_LINK_WRITE_TYPE_ERROR;
constexpr std::uint32_t kIdsLinkWriteError = IDS_LINK_WRITE_ERROR;
constexpr std::uint32_t kIdsLinkReadError = IDS_LINK_READ_ERROR;
// Shown when a descriptor request fails, before any link has been read.
constexpr std::uint32_t kIdsLinksSourceError = IDS_LINKS_SOURCE_ERROR;
constexpr std::uint32_t kIdsLinksClearAsk = IDS_LINKS_CLEAR_ASK;
constexpr std::uint32_t kIdsNoLink = IDS_NO_LINK;
// Stands for a nonzero link whose number has no entry in the chain's names; link 0 shows
// kIdsNoLink instead.
constexpr std::uint32_t kIdsUnknownLink = IDS_UNKNOWN_LINK;
constexpr std::uint32_t kIdsLinkSources = IDS_LINK_SOURCES;
constexpr std::uint32_t kIdsSourceNoLink = IDS_SOURCE_NO_LINK;

// CLinksChain registers its answer and failure handlers under these four tags, so they must stay
// different from each other.
constexpr std::uint16_t kTagLinkDescriptor = 30;
// Shared by the pass over the rows and the read-back after a write; m_bReRead in the chain tells
// the two apart.
constexpr std::uint16_t kTagLinkRead = 37;
constexpr std::uint16_t kTagLinkWrite = 38;
constexpr std::uint16_t kTagLinksClear = 39;

// Non-volatile memory.
constexpr std::uint32_t kIdsNvsDefaultsDone = IDS_NVS_DEFAULTS_DONE;
constexpr std::uint32_t kIdsNvsRecallDone = IDS_NVS_RECALL_DONE;
constexpr std::uint32_t kIdsNvsSaveDone = IDS_NVS_SAVE_DONE;
constexpr std::uint32_t kIdsNvsError = IDS_NVS_ERROR;
constexpr std::uint32_t kIdsNvsDefaultsCaution = IDS_NVS_DEFAULTS_CAUTION;
constexpr std::uint32_t kIdsNvsRecallCaution = IDS_NVS_RECALL_CAUTION;
constexpr std::uint32_t kIdsNvsSaveCaution = IDS_NVS_SAVE_CAUTION;
constexpr std::uint32_t kIdsNvsTitle = IDS_NVS_TITLE;

// These values overlap none of the link tags above.
constexpr std::uint16_t kTagNvsRecall = 0;
constexpr std::uint16_t kTagNvsDefaults = 1;
constexpr std::uint16_t kTagNvsSave = 2;
constexpr std::uint16_t kTagNvsFamilyText = 5;
constexpr std::uint16_t kTagNvsConfigText = 6;

}  // namespace kt::parmdlg
