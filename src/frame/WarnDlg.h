// The custom-view warning dialog: a modeless window in which the tree view
// collects the problems met while custom-view entries are compared with
// their devices (an entry whose device has gone, a read that failed). Each
// text stands in the list once. Close hides the window and stops collecting
// until the next reset (a new selection in the tree). Its place and size are
// kept in the profile section "WarnDlg".
#pragma once

#include <QDialog>
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class CWarnDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 222;
    static constexpr int kListId = 1214;
    // The smallest window the dialog is made.
    static constexpr int kMinWidth = 136;
    static constexpr int kMinHeight = 39;

    explicit CWarnDlg(QWidget* parent = nullptr);
    ~CWarnDlg() override;

    // Adds a text while collecting and while the window is visible (the tree
    // view shows it first); a text already listed is not added again.
    void AddWarning(const std::string& text);
    // Hides the window, empties the list and collects again.
    void Reset();
    // The Close button: stops collecting, hides, repaints the parent.
    void OnClose();

    bool IsCollecting() const { return m_bCollecting != 0; }
    // The texts listed, in the list's (sorted) order.
    std::vector<std::string> Warnings() const;
    QPushButton* CloseButton() const { return m_pClose; }

    // A stored rectangle made fit for the screen: normalised, at least the
    // smallest size and at most the screen's, and moved back onto it.
    static QRect FitRect(const QRect& stored, const QRect& screen);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { OnClose(); }

  private:
    void LayOut();
    void StorePlacement();

    QListWidget* m_pList = nullptr;
    QPushButton* m_pClose = nullptr;
    std::uint32_t m_bCollecting = 1;
};
