// The one-octet edit of an IPv4 address field, and the field of four of them
// with "." separators between, as the Add Node dialog and the Ethernet
// settings page show an address. An octet takes digits only, hands ".",
// space and the keys that leave its text to the field, and tells the field
// when a third digit has been typed; the field moves the focus between the
// octets and puts a completed octet above 255 back to 255.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <array>
#include <cstdint>
#include <optional>

#include "discovery/IPOctetRules.h"

class CIPOctetEdit : public QLineEdit {
    Q_OBJECT

  public:
    // addNodeOwner: the octet belongs to the Add Node dialog (true) or to the
    // Ethernet settings page (false).
    explicit CIPOctetEdit(bool addNodeOwner, QWidget* parent = nullptr);

    bool IsAddNodeOwner() const { return m_bAddNode; }

  signals:
    // A key for the field (see IPOctetRules.h).
    void OctetKey(kt::discovery::OctetKey key);
    // A digit or another character changed the octet (the Ethernet settings
    // page marks its changes with it).
    void OctetEdited();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool m_bAddNode;
};

// The four octets and three separators of one address, laid over the area an
// address edit would take: each octet is (width - 3 x the width of ".") / 4
// wide, 2 pixels in from the top and bottom; only the first octet is a tab
// stop.
class CIPAddressField : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kOctets = 4;

    // firstOctetId: the resource id of the first octet (the others follow).
    CIPAddressField(bool addNodeOwner, int firstOctetId, QWidget* parent = nullptr);

    CIPOctetEdit* Octet(int index) const { return m_octets[static_cast<std::size_t>(index)]; }
    QLineEdit* Separator(int index) const { return m_dots[static_cast<std::size_t>(index)]; }
    int OctetId(int index) const { return m_nFirstId + index; }

    // Shows the address, first octet most significant, each as "%d".
    void SetAddress(std::uint32_t address);
    // The address the octets hold (an empty octet is 0), or none with the
    // index of the first octet that holds no byte.
    std::optional<std::uint32_t> Address(int* badOctet = nullptr) const;

    // Gives an octet the focus with the caret placed as asked.
    void FocusOctet(int index, kt::discovery::OctetCaret caret);
    // The field's answer to a key of one of its octets.
    void OnOctetKey(kt::discovery::OctetKey key, CIPOctetEdit* octet);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int separatorWidth() const;
    void placeOctets();

    int m_nFirstId;
    std::array<CIPOctetEdit*, kOctets> m_octets{};
    std::array<QLineEdit*, kOctets - 1> m_dots{};
};
