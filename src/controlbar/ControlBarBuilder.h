// Builds and removes the drive control bar of one product: the toolbar of
// command buttons with their icons, the status band and the reference band,
// as the product's control items describe them. The main frame docks the
// rebar it gives and then takes control of the drive.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <string>

#include "controlbar/ControlLogic.h"
#include "controlbar/ControlReBar.h"
#include "model/ParmRecord.h"
#include "model/ProductDevice.h"

class CControlBarBuilder {
  public:
    static constexpr int kButtonMinWidth = 42;
    static constexpr int kButtonMaxWidth = 150;
    static constexpr int kIconSize = 32;

    // Builds the bar of `product` as a child of `parent`; null (and nothing
    // built) when the product has no control items. `reference` is the
    // frame's reference record (copied by the reference band; may be null).
    // A bar built before is removed first.
    CControlReBar* Create(QWidget* parent, CProductDevice& product, const CParmRecord* reference);
    // Removes the bar (it is deleted once control returns to the event loop)
    // and clears the features.
    void Remove();

    CControlReBar* ReBar() const { return m_pReBar.data(); }
    const kt::controlbar::ControlFeatures& Features() const { return m_features; }

    // The icon of a button: the named file inside the icon folder, or the
    // program's own icon for a button whose icon cannot be loaded.
    static QIcon LoadButtonIcon(const std::string& folder, const std::string& name);
    static QIcon FallbackIcon();

  private:
    QPointer<CControlReBar> m_pReBar;
    kt::controlbar::ControlFeatures m_features;
};
