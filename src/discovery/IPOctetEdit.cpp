#include "discovery/IPOctetEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <algorithm>

using kt::discovery::OctetCaret;
using kt::discovery::OctetInput;
using kt::discovery::OctetKey;

namespace {

OctetInput inputOf(const QKeyEvent& event, char& ch) {
    ch = 0;
    switch (event.key()) {
        case Qt::Key_Backspace:
            return OctetInput::Backspace;
        case Qt::Key_Delete:
            return OctetInput::Delete;
        case Qt::Key_Left:
            return OctetInput::Left;
        case Qt::Key_Right:
            return OctetInput::Right;
        case Qt::Key_Up:
            return OctetInput::Up;
        case Qt::Key_Down:
            return OctetInput::Down;
        default:
            break;
    }
    const QString text = event.text();
    if (text.size() != 1)
        return OctetInput::Other;
    const char16_t c = text[0].unicode();
    // Anything outside ASCII is neither a digit nor a control character.
    ch = c < 0x80 ? static_cast<char>(c) : '?';
    return OctetInput::Char;
}

}  // namespace

CIPOctetEdit::CIPOctetEdit(bool addNodeOwner, QWidget* parent)
    : QLineEdit(parent), m_bAddNode(addNodeOwner) {
    setMaxLength(3);
    // Pasted text is held to digits too.
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this));
}

void CIPOctetEdit::keyPressEvent(QKeyEvent* event) {
    char ch = 0;
    const OctetInput input = inputOf(*event, ch);
    const int caret = cursorPosition();
    const auto route = kt::discovery::RouteOctetInput(input, ch, caret,
                                                      static_cast<int>(text().size()), m_bAddNode);
    if (route.toField != OctetKey::None)
        emit OctetKey(route.toField);
    if (!route.toEdit) {
        event->accept();
        return;
    }
    const QString before = text();
    QLineEdit::keyPressEvent(event);
    if (input == OctetInput::Char && ((ch >= '0' && ch <= '9') || text() != before))
        emit OctetEdited();
    if (route.checkCompleted &&
        kt::discovery::OctetCompleted(caret, static_cast<int>(text().size())))
        emit OctetKey(OctetKey::Completed);
}

CIPAddressField::CIPAddressField(bool addNodeOwner, int firstOctetId, QWidget* parent)
    : QFrame(parent), m_nFirstId(firstOctetId) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    for (int i = 0; i < kOctets; ++i) {
        auto* octet = new CIPOctetEdit(addNodeOwner, this);
        octet->setObjectName(QString("octet%1").arg(firstOctetId + i));
        octet->setFrame(false);
        octet->setAlignment(Qt::AlignCenter);
        // Tab reaches the first octet only; the keys move between them.
        octet->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        connect(octet, &CIPOctetEdit::OctetKey, this,
                [this, octet](OctetKey key) { OnOctetKey(key, octet); });
        m_octets[static_cast<std::size_t>(i)] = octet;
    }
    for (auto& dot : m_dots) {
        dot = new QLineEdit(".", this);
        dot->setFrame(false);
        dot->setReadOnly(true);
        dot->setFocusPolicy(Qt::NoFocus);
        dot->setAlignment(Qt::AlignCenter);
        dot->setTextMargins(0, 0, 0, 0);
    }
    for (int i = 0; i < kOctets - 1; ++i)
        setTabOrder(m_octets[static_cast<std::size_t>(i)],
                    m_octets[static_cast<std::size_t>(i + 1)]);
}

void CIPAddressField::SetAddress(std::uint32_t address) {
    for (int i = 0; i < kOctets; ++i)
        Octet(i)->setText(QString::number(kt::discovery::AddressOctet(address, i)));
}

std::optional<std::uint32_t> CIPAddressField::Address(int* badOctet) const {
    std::uint32_t address = 0;
    for (int i = 0; i < kOctets; ++i) {
        const auto byte = kt::discovery::OctetByte(Octet(i)->text().toStdString());
        if (!byte) {
            if (badOctet)
                *badOctet = i;
            return std::nullopt;
        }
        address = (address << 8) | *byte;
    }
    return address;
}

void CIPAddressField::FocusOctet(int index, OctetCaret caret) {
    CIPOctetEdit* octet = Octet(index);
    octet->setFocus(Qt::OtherFocusReason);
    switch (caret) {
        case OctetCaret::End:
            octet->deselect();
            octet->setCursorPosition(static_cast<int>(octet->text().size()));
            break;
        case OctetCaret::Start:
            octet->deselect();
            octet->setCursorPosition(0);
            break;
        case OctetCaret::SelectAll:
            octet->selectAll();
            break;
    }
}

void CIPAddressField::OnOctetKey(OctetKey key, CIPOctetEdit* octet) {
    int index = 0;
    while (index < kOctets && Octet(index) != octet)
        ++index;
    if (index == kOctets)
        return;
    const auto move = kt::discovery::MoveForOctetKey(key, index, kOctets, octet->text().toInt());
    if (move.set255)
        octet->setText("255");
    if (move.focus >= 0)
        FocusOctet(move.focus, move.caret);
}

int CIPAddressField::separatorWidth() const {
    // The width of "." and the separator edit's own margins.
    return fontMetrics().horizontalAdvance('.') + 4;
}

QSize CIPAddressField::sizeHint() const {
    const int octet = fontMetrics().horizontalAdvance("2555");
    const int height = Octet(0)->sizeHint().height() + 4;
    const int inset = std::max(2, frameWidth());
    return {kOctets * octet + (kOctets - 1) * separatorWidth() + 2 * inset, height};
}

void CIPAddressField::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeOctets();
}

void CIPAddressField::placeOctets() {
    // 2 pixels in from the edges, and never over the frame.
    const int inset = std::max(2, frameWidth());
    const int dot = separatorWidth();
    const int octet = (width() - 2 * inset - (kOctets - 1) * dot) / kOctets;
    const int height = std::max(1, this->height() - 2 * inset);
    const int top = inset;
    int x = inset;
    for (int i = 0; i < kOctets; ++i) {
        Octet(i)->setGeometry(x, top, octet, height);
        x += octet;
        if (i < kOctets - 1) {
            Separator(i)->setGeometry(x, top, dot, height);
            x += dot;
        }
    }
}
