// The document's custom-view commands: New, Open and Save Custom View.
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "comm/CommDispatcher.h"
#include "customview/CustomView.h"
#include "customview/ViewFile.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetFile.h"

using kt::frame::ID_EDIT_COPY;
using kt::frame::ID_EDIT_PASTE;
using kt::frame::ID_NEW_CUSTOM_VIEW;
using kt::frame::ID_OPEN_CUSTOM_VIEW;
using kt::frame::ID_SAVE_CUSTOM_VIEW;
using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

// "Error Line %lu\n", before the reason a view file was not read.
constexpr std::uint32_t kIdsErrorLine = 40154;

bool EndsWithKtv(const std::string& path) {
    if (path.size() < 3)
        return false;
    std::string tail = path.substr(path.size() - 3);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == LoadString(IDS_CUSTOM_VIEW_EXTENSION);
}

// The view's name without the characters a file name cannot hold.
std::string FileNameOf(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::string("\\/:*?\"<>|").find(c) == std::string::npos)
            out += c;
    return out;
}

}  // namespace

bool CArvntDoc::IsCustomViewCommand(UINT id) {
    return id == ID_NEW_CUSTOM_VIEW || id == ID_OPEN_CUSTOM_VIEW || id == ID_SAVE_CUSTOM_VIEW ||
           id == ID_EDIT_COPY || id == ID_EDIT_PASTE;
}

void CArvntDoc::OnUpdateCustomViewCommand(UINT id, CCmdUI& ui) {
    if (id == ID_EDIT_COPY)
        ui.Enable(m_pListView && m_pListView->GetFirstSelectedRow() >= 0);
    else if (id == ID_EDIT_PASTE)
        ui.Enable(m_pListView && m_selection.kind == kTreeCustomView);
    else if (id == ID_SAVE_CUSTOM_VIEW)
        ui.Enable(m_selection.kind == kTreeCustomView && GetSelectedCustomView() != nullptr);
    else
        ui.Enable(m_pTreeView != nullptr);
}

void CArvntDoc::OnCustomViewCommand(UINT id) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (id == ID_EDIT_COPY) {
        if (m_pListView && clipboard)
            clipboard->setText(QString::fromLatin1(m_pListView->CopyRowsText()));
        return;
    }
    if (id == ID_EDIT_PASTE) {
        if (!m_pListView || !clipboard)
            return;
        const std::string text = clipboard->text().toLatin1().toStdString();
        if (const std::uint32_t error = m_pListView->PasteRowsText(text))
            KtMessageBox(error, MB_OK | MB_ICONSTOP);
        return;
    }
    if (!m_pTreeView)
        return;
    if (id == ID_NEW_CUSTOM_VIEW) {
        m_pTreeView->NewCustomView(LoadString(IDS_NEW_CUSTOM_VIEW));
    } else if (id == ID_OPEN_CUSTOM_VIEW) {
        kt::platform::FileDialogRequest r;
        r.defaultExt = LoadString(IDS_CUSTOM_VIEW_EXTENSION);
        r.filter = LoadString(IDS_CUSTOM_VIEW_FILTER);
        const std::string path = kt::platform::Modal().FileDialog(r);
        if (!path.empty())
            OpenCustomView(path);
    } else if (id == ID_SAVE_CUSTOM_VIEW) {
        SaveCustomView();
    }
}

CViewItem* CArvntDoc::OpenCustomView(const std::string& path) {
    if (!m_pTreeView)
        return nullptr;
    if (!EndsWithKtv(path)) {
        KtMessageBox(IDS_NOT_VALID_FILE_TYPE, MB_OK | MB_ICONSTOP);
        return nullptr;
    }
    auto view = std::make_unique<CCustomView>();
    kt::customview::ViewReadOptions options;
    options.ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    options.confirmOldFile = [] {
        KtMessageBox(IDS_VIEW_OLD_FILE, MB_OK | MB_ICONINFORMATION);
        return true;
    };
    const kt::customview::ViewReadResult result =
        kt::customview::ReadViewFile(path, view.get(), options);
    if (result.error != 0) {
        KtMessageBox(Format(LoadString(kIdsErrorLine).c_str(), result.line) +
                         LoadString(result.error).substr(0, 100),
                     MB_OK | MB_ICONSTOP);
        return nullptr;
    }
    // Entries of nodes that are not in the plant any more stay in the view,
    // shown as missing; the user is told which.
    std::string missing;
    for (std::size_t i = 0; i < view->EntryCount(); ++i) {
        CCustomViewItem* e = view->GetItem(i);
        if (Tree().FindNode(e->m_nNode))
            continue;
        e->m_bFound = 0;
        missing += e->m_nPort == 100 ? Format("\n%u: x.%u", static_cast<unsigned>(e->m_nNode),
                                              static_cast<unsigned>(e->m_Parm.m_nNumber))
                                     : Format("\n%u: %u.%u", static_cast<unsigned>(e->m_nNode),
                                              static_cast<unsigned>(e->m_nPort),
                                              static_cast<unsigned>(e->m_Parm.m_nNumber));
    }
    view->SetSubIndex(TakeNextViewId());
    CCustomView* shown = view.get();
    if (!m_pTreeView->InsertTreeItem(m_pCustomViewsRoot, shown, 0))
        return nullptr;  // not taken: the view goes with `view`
    view.release();
    m_selection.kind = kTreeCustomView;
    m_selection.viewId = shown->GetSubIndex();
    m_pTreeView->setCurrentItem(CDrvTreeView::ItemOf(shown));
    if (!missing.empty())
        KtMessageBox(LoadString(IDS_VIEW_ERRORS_CAPTION) + ":" + missing,
                     MB_OK | MB_ICONEXCLAMATION);
    return shown;
}

bool CArvntDoc::SaveCustomView() {
    CViewItem* view = GetSelectedCustomView();
    if (!view || !m_pTreeView)
        return false;
    kt::platform::FileDialogRequest r;
    r.save = true;
    r.defaultExt = LoadString(IDS_CUSTOM_VIEW_EXTENSION);
    r.fileName = FileNameOf(view->GetViewName()) + "." + LoadString(IDS_CUSTOM_VIEW_EXTENSION);
    r.filter = LoadString(IDS_CUSTOM_VIEW_FILTER);
    const std::string path = kt::platform::Modal().FileDialog(r);
    if (path.empty())
        return false;
    const std::uint32_t error = view->WriteToFile(path);
    if (error != 0) {
        KtMessageBox(error, MB_OK | MB_ICONSTOP);
        return false;
    }
    view->SetModified(false);
    return true;
}
