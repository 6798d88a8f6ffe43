// The main window's status bar: a message pane and fixed panes by id, each
// with a tooltip; a double click on a pane sends the pane's id as a command
// to the frame.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <functional>
#include <string>
#include <vector>

#include "frame/CmdUI.h"

class CStatusBarEx;

// The update object of one pane.
class CStatusBarExCmdUI : public CCmdUI {
  public:
    CStatusBarExCmdUI(CStatusBarEx& bar, int index, UINT id)
        : CCmdUI(id), m_bar(bar), m_index(index) {}
    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetText(const std::string& text) override;
    void SetTipText(const std::string& text);
    void SetWidth(int width);
    void SetIcon(const QIcon& icon);

  private:
    CStatusBarEx& m_bar;
    int m_index;
};

class CStatusBarEx : public QStatusBar {
    Q_OBJECT

  public:
    explicit CStatusBarEx(QWidget* parent = nullptr);
    ~CStatusBarEx() override;

    // Panes in order; a pane's width fits its sizing text (pane 0 stretches).
    bool SetIndicators(const std::vector<UINT>& ids, const std::vector<std::string>& sizingTexts);

    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    std::string GetPaneText(int index) const;
    void SetPaneText(int index, const std::string& text);
    std::string GetPaneTip(int index) const;
    void SetPaneTip(int index, const std::string& text);
    QLabel* Pane(int index) const;

    // Walks every pane with an update object: a handler of the status bar's
    // own goes first, otherwise the frame's handler for the pane's id; a pane
    // without one stays enabled.
    using UpdateHandler = std::function<bool(CStatusBarExCmdUI&)>;
    void SetFrameUpdateHandler(UpdateHandler handler) { m_frameUpdate = std::move(handler); }
    void OnUpdateCmdUI();

    // The frame's command for a double-clicked pane.
    std::function<void(UINT id)> onPaneCommand;
    // The frame's answer to a left-button press on a pane: true when it
    // took the press.
    std::function<bool(UINT id)> onPanePress;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct PaneInfo {
        UINT id;
        QLabel* label;
    };
    std::vector<PaneInfo> m_panes;
    UpdateHandler m_frameUpdate;
};
