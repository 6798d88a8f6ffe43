/*
 * Turns a product's control items into a rebar with up to three bands: a toolbar of command
 * buttons, a status band and a reference band. Create reads the items from the product, hands each
 * finished band to the rebar and keeps two things for later callers: a guarded pointer to the
 * rebar and the features derived from the items. Remove resets both, and Create runs it first. The
 * buttons get no signal connections here; the rebar receives them as a list ordered by item index.
 */
#include "controlbar/ControlBarBuilder.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {

constexpr std::uint32_t kNoIconFolderText =
    IDS_ICON_DATA_PATH_NOT_FOUND;                                    // "Cannot load icons : ..."
constexpr std::uint32_t kWarningCaption = IDS_KT_UTILITIES_WARNING;  // "KT Utilities Warning"
// Tested against the product's status word for the first run-state icon: 0x000B & 0x8 gives 8
// (running), 0x0003 & 0x8 gives 0 (stopped).
constexpr std::uint32_t kRunStateBit = 0x8;

}  // namespace

QIcon CControlBarBuilder::FallbackIcon() {
    return QIcon::fromTheme(QStringLiteral("image-missing"),
                            QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

QIcon CControlBarBuilder::LoadButtonIcon(const std::string& folder, const std::string& name) {
    const std::string path = kt::controlbar::IconFilePath(folder, name);
    QPixmap pixmap;
    // IconFilePath gives an empty path for a name it refuses or cannot find, so that case and an
    // unreadable image end in the same fallback.
    if (path.empty() || !pixmap.load(QString::fromStdString(path)))
        return FallbackIcon();
    return QIcon(pixmap);
}

CControlReBar* CControlBarBuilder::Create(QWidget* parent, CProductDevice& product,
                                          const CParmRecord* reference) {
    // Comes before the checks below, so the previous product's bar and features are gone even when
    // this product has no control items.
    Remove();
    const CControlItemList* items = product.GetControlItems();
    if (!items || items->GetSize() == 0)
        return nullptr;
    auto* rebar = new CControlReBar(&product, parent);
    m_pReBar = rebar;
    const int buttons = product.GetControlButtonCount();
    if (buttons > 0) {
        auto* toolbar = new QToolBar(rebar);
        toolbar->setObjectName(QStringLiteral("ControlToolBar"));
        toolbar->setIconSize(QSize(kIconSize, kIconSize));
        toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolbar->setMovable(false);
        std::string folder;
        const bool haveFolder = product.GetControlPath(folder);
        if (!haveFolder)
            kt::platform::KtMessageBox(kt::platform::LoadString(kNoIconFolderText),
                                       MB_OK | MB_ICONWARNING,
                                       kt::platform::LoadString(kWarningCaption));
        // Holds one entry per item index, with null for a separator. Styles 0, 1, 0 give {button,
        // null, button}; without the null, later buttons would be taken for the wrong control
        // item.
        std::vector<QToolButton*> tools;
        for (int i = 0; i < buttons; ++i) {
            const int style = items->GetButtonStyle(i);
            if (style == 1) {
                toolbar->addSeparator();
                tools.push_back(nullptr);
                continue;
            }
            auto* button = new QToolButton(toolbar);
            const std::string* text = items->GetButtonText(i);
            const std::string* tip = items->GetButtonTip(i);
            const std::string* icon = items->GetIconFile(i);
            button->setText(QString::fromStdString(text ? *text : std::string()));
            button->setToolTip(QString::fromStdString(tip ? *tip : std::string()));
            // Without an icon folder the buttons stay text only; the message above has already
            // said so once for the whole bar.
            if (haveFolder)
                button->setIcon(LoadButtonIcon(folder, icon ? *icon : std::string()));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(kIconSize, kIconSize));
            // Style 2 is the latching button: CButtonPressTracker answers a press on it with "up"
            // when it is already checked.
            button->setCheckable(style == 2);
            button->setAutoRaise(true);
            button->setMinimumWidth(kButtonMinWidth);
            button->setMaximumWidth(kButtonMaxWidth);
            button->setObjectName(QStringLiteral("ControlButton%1").arg(i));
            toolbar->addWidget(button);
            tools.push_back(button);
        }
        rebar->AddToolBarBand(toolbar, std::move(tools));
    }
    m_features = kt::controlbar::FeaturesOf(*items);
    // The state passed is 0 or 8, not 0 or 1, which is enough because the band tests only for
    // non-zero.
    if (m_features.HasButtonBar())
        rebar->AddButtonBand(new CControlButtonBar(product.m_nStatusWord & kRunStateBit,
                                                   m_features.statusText, m_features.feedback,
                                                   m_features.runStateIcon, rebar));
    if (m_features.slider)
        rebar->AddSliderBand(new CControlSliderBar(
            reference, kt::controlbar::IsScaledReference(product.m_nLinkKind), rebar));
    return rebar;
}

void CControlBarBuilder::Remove() {
    m_features = {};
    // The QPointer is null if the parent has already destroyed the rebar, so it is not deleted
    // twice.
    if (CControlReBar* rebar = m_pReBar.data()) {
        rebar->hide();
        // deleteLater leaves the object alive until the event loop runs. Hiding and detaching it
        // now keeps the old bar from staying a visible child beside a new one.
        rebar->setParent(nullptr);
        rebar->deleteLater();
    }
    m_pReBar.clear();
}
