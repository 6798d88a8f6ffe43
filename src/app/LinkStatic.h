// A text label that works as a hyperlink: link colours, underlined, a hand
// cursor and a tooltip with its target. A click opens the target with the
// desktop's services (never through a shell or a command line), or, in help
// mode, a topic of the program's help.
#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

#include "app/Colors.h"

class CLinkStatic : public QLabel {
    Q_OBJECT

  public:
    explicit CLinkStatic(QWidget* parent = nullptr);
    ~CLinkStatic() override;

    void SetURL(const QString& target);
    void SetHelpContext(std::uint32_t context);
    void SetVisited(bool visited);

    // Takes the label over: SS_NOTIFY-like clicks, target and text from each
    // other, the underlined font, the size of the text, cursor and tooltip.
    // Runs when the label is first shown unless called before.
    void PreSubclassWindow();

    // Acts on a click (also called by tests).
    void OnClicked();

    // Opens a target as the program does; returns above 32 on success, else
    // one of the error codes ReportError knows.
    static int GotoURL(const QString& target);
    // Shows "Unable to open hyperlink:" with the text for the code.
    static void ReportError(int code);
    // The text ReportError shows for a code.
    static std::string ErrorText(int code);

    // The function that hands a URL to the desktop (QDesktopServices::openUrl
    // unless a test replaces it; empty restores it).
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    const QString& Target() const { return m_strURL; }
    bool IsVisited() const { return m_bVisited; }
    bool IsHovering() const { return m_bOverControl; }
    bool IsHelpMode() const { return m_bHelpMode; }
    // The colour the text is drawn in now.
    COLORREF CurrentColour() const;

    COLORREF m_crLinkColour = RGB(0, 0, 238);
    COLORREF m_crVisitedColour = RGB(85, 26, 139);
    COLORREF m_crHoverColour;

  protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void FitToText();
    void ApplyColour();

    bool m_bOverControl = false;
    bool m_bVisited = false;
    bool m_bUnderline = true;
    bool m_bAdjustToFit = true;
    QString m_strURL;
    bool m_bSubclassed = false;
    bool m_bPressed = false;
    bool m_bHelpMode = false;
    std::uint32_t m_nHelpContext = 0;
};
