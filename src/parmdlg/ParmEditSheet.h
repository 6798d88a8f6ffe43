// The parameter editor: a sheet with the typed page that fits the parameter
// (value, enumeration, bits or character) and the attribute page. The typed
// pages re-read the value every two seconds with their own window (timer 100,
// tag 75) and write with the main frame's window (tag 76), whose write
// completion moves the open editor to the next or previous row. When its
// device is removed from the tree (a node removed, a drive found swapped)
// the editor lets go of the device and its records and closes.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/FrameTags.h"
#include "model/DeviceTree.h"
#include "parmdlg/ParmEditOpen.h"
#include "parmdlg/ParmEditRules.h"
#include "platform/Modal.h"
#include "platform/Types.h"
#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class CMainFrame;
class CParmEditSheet;

// Tags of the editor's requests: the reads go with the page's own window, the
// write with the main window's (the frame completes it).
enum EditorTag : std::uint16_t {
    kTagEditRead = 75,
    kTagEditWrite = frametag::kParmWrite,
    kTagEditEnumText = 79,
};
constexpr UINT kEditRefreshTimer = 100;
constexpr UINT kEditRefreshMs = 2000;

class CParmEditPage;

// The value, raw, internal value, character and hexadecimal fields: editing
// keys mark the page changed; a read-only parameter swallows every key.
class CParmEdit : public QLineEdit {
  public:
    CParmEdit(CParmEditPage* page, QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    CParmEditPage* m_pPage;
};

class CParmEditPage : public QWidget, public kt::platform::MessageWindow {
  public:
    CParmEditPage(std::uint8_t node, int templateId, std::uint32_t captionId, bool fromDiagnostics,
                  CDevice* device);
    ~CParmEditPage() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Page operations.
    virtual void ShowPageHelp() {}
    virtual void SetReadOnly(bool) {}
    virtual std::int64_t GetEditValue() { return 0; }
    virtual void ShowValue() {}
    // Builds the controls, shows the value and sends the first read; runs
    // once, when the page is first shown.
    virtual void OnInitDialog();
    virtual void OnAnswer(UINT tag, const std::uint8_t* record);
    // A read failed: the value fields are greyed and say that the value shown
    // was not read from the device.
    void ShowValueNotRead();

    void ReadParmValue();
    // False when nothing was sent (refused or without a device or frame).
    bool WriteParmValue();
    void SetEditValue(std::int64_t value, bool invalid);
    void MarkChanged(bool changed);
    void StartRefreshTimer(bool on);
    void UpdateReadDefaultButtons(bool notWritable);
    void OnRead();
    virtual void OnSelectDefault() {}
    bool OnKillActive();

    bool IsInitialized() const { return m_bInitialized; }
    bool IsChanged() const { return m_bChanged; }
    bool IsInvalid() const { return m_bInvalid; }
    bool IsWritable() const;
    bool IsTimerRunning() const { return m_nTimer != 0; }
    std::int64_t EditValue() const { return m_nEditValue; }
    int TemplateId() const { return m_nTemplate; }
    std::uint32_t CaptionId() const { return m_nCaptionId; }
    CParmEditSheet* Sheet() const { return m_pSheet; }
    QPushButton* ReadButton() const { return m_pRead; }
    QPushButton* DefaultButton() const { return m_pDefault; }
    QLabel* LockIcon() const { return m_pLock; }

    CParmRecord* m_pParm = nullptr;
    CDrvListView* m_pListView = nullptr;
    CParmEditSheet* m_pSheet = nullptr;
    CDevice* m_pDevice;
    std::uint8_t m_nNode;
    bool m_bFromDiagnostics;
    bool m_bReading = true;
    bool m_bReadFailed = false;

  protected:
    // Loads a tag 75 answer into the record by the device's link kind.
    void LoadAnswer(const std::uint8_t* record);
    // Disables OK and Apply while the edit value is invalid.
    void RefuseButtons();
    void SetInvalidColour(QWidget* widget);
    // Adds the Read and Select Default buttons and the lock icon.
    void AddCommonButtons(class QBoxLayout* layout);

    bool m_bInvalid = false;
    std::int64_t m_nEditValue = 0;
    std::int64_t m_nLastShown = 0;
    bool m_bChanged = false;
    bool m_bInitialized = false;
    UINT m_nTimer = 0;
    int m_nTemplate;
    std::uint32_t m_nCaptionId;
    QPushButton* m_pRead = nullptr;
    QPushButton* m_pDefault = nullptr;
    QLabel* m_pLock = nullptr;
};

class CParmValuePage : public CParmEditPage {
  public:
    CParmValuePage(std::uint8_t node, bool fromDiagnostics, CDevice* device);
    void OnInitDialog() override;
    void OnAnswer(UINT tag, const std::uint8_t* record) override;
    void ShowPageHelp() override;
    void SetReadOnly(bool readOnly) override;
    std::int64_t GetEditValue() override { return m_nEditValue; }
    void OnSelectDefault() override;

    void ShowEditValue();
    void ShowRawValue();
    void OnDisplayChanged();
    void OnRawChanged();
    void OnRadix(parmedit::Radix radix);
    parmedit::Radix CheckedRadix() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* m_pHexLabel = nullptr;
    QLabel* m_pUnits = nullptr;
    QLabel* m_pMinimum = nullptr;
    QLabel* m_pMaximum = nullptr;
    QLabel* m_pDefaultText = nullptr;
    CParmEdit* m_pRaw = nullptr;
    CParmEdit* m_pDisplay = nullptr;
    std::array<QRadioButton*, 3> m_pRadix{};
};

class CParmEnumPage : public CParmEditPage {
  public:
    CParmEnumPage(std::uint8_t node, bool fromDiagnostics, CDevice* device,
                  std::uint16_t enumOffset);
    void OnInitDialog() override;
    void OnAnswer(UINT tag, const std::uint8_t* record) override;
    void ShowPageHelp() override;
    std::int64_t GetEditValue() override;
    void ShowValue() override;
    void OnSelectDefault() override;
    void OnSelChange(int position);
    void OnInternalChanged();

    std::uint16_t m_nEnumOffset;
    bool m_bValueAnswered = false;
    QLabel* m_pMinimum = nullptr;
    QLabel* m_pMaximum = nullptr;
    QLabel* m_pDefaultText = nullptr;
    CParmEdit* m_pInternal = nullptr;
    QComboBox* m_pList = nullptr;
    int m_nTextRequests = 0;
};

class CParmBitPage : public CParmEditPage {
  public:
    CParmBitPage(std::uint8_t node, bool fromDiagnostics, CDevice* device, std::uint16_t enumOffset,
                 bool upper, std::uint32_t captionId);
    void OnInitDialog() override;
    void OnAnswer(UINT tag, const std::uint8_t* record) override;
    void ShowPageHelp() override;
    std::int64_t GetEditValue() override;
    void ShowValue() override;
    void OnSelectDefault() override;
    void OnBoxClicked(int box);
    std::uint16_t Boxes() const;

    bool m_bUpper;
    std::uint16_t m_nEnumOffset;
    std::uint32_t m_nFirstBit;
    std::array<QCheckBox*, 16> m_pBox{};
};

class CASCIIValuePage : public CParmEditPage {
  public:
    CASCIIValuePage(std::uint8_t node, bool fromDiagnostics, CDevice* device);
    void OnInitDialog() override;
    void OnAnswer(UINT tag, const std::uint8_t* record) override;
    void ShowPageHelp() override;
    std::int64_t GetEditValue() override { return m_nEditValue & 0xFF; }
    void OnSelectDefault() override;
    void ShowCharValue();
    void OnCharChanged();
    void OnHexChanged();

    QLabel* m_pHexLabel = nullptr;
    QLabel* m_pMinHex = nullptr;
    QLabel* m_pMaxHex = nullptr;
    QLabel* m_pDefHex = nullptr;
    QLabel* m_pUnits = nullptr;
    QLabel* m_pMinChar = nullptr;
    QLabel* m_pMaxChar = nullptr;
    QLabel* m_pDefChar = nullptr;
    CParmEdit* m_pHex = nullptr;
    CParmEdit* m_pChar = nullptr;
};

// The read-only mirror of the descriptor flag word.
class CParmAttributePage : public QWidget {
  public:
    CParmAttributePage(CParmRecord* parm, unsigned interfaceClass);
    void SetBoxes();

    CParmRecord* m_pParm;
    QLabel* m_pDataType = nullptr;
    QLabel* m_pDecimals = nullptr;
    QLabel* m_pAccess = nullptr;
    // Control id, flag, the box; class-139 boxes are hidden elsewhere.
    struct Box {
        int id;
        std::uint32_t flag;
        bool class139;
        QCheckBox* box;
    };
    std::vector<Box> m_boxes;
};

class QShortcut;

class CParmEditSheet : public QDialog,
                       public kt::platform::MessageWindow,
                       public kt::platform::ModalDialog {
  public:
    explicit CParmEditSheet(const ParmEditorArgs& args);
    ~CParmEditSheet() override;

    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() const override;
    int ExecModal() override { return exec(); }

    void LoadParameter(const ParmEditorArgs& args);
    void BuildPages(const ParmEditorArgs& args);
    void UpdateButtons();
    void SetSheetCaption(bool outOfRange);
    bool HasPendingChange() const;
    CParmEditPage* GetEditPage() const;

    // Buttons.
    void OnNext() { Move(true); }
    void OnPrevious() { Move(false); }
    void OnHelp();
    void OnApply();
    void OnOk();

    // Pages in tab order (typed pages first).
    std::vector<CParmEditPage*> TypedPages() const { return m_typedPages; }
    CParmEditPage* Page(int index) const;
    CParmAttributePage* AttributePage() const { return m_pAttributePage; }
    QTabWidget* Tabs() const { return m_pTabs; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QPushButton* ApplyButton() const { return m_pApply; }
    QPushButton* CloseButton() const { return m_pClose; }
    std::uint32_t LockState() const { return m_nLockState; }
    CParmRecord* Parameter() const { return m_pParm; }

    // The main frame whose window writes go with (the list view's window, or
    // the program's main window); tests may name one.
    static CMainFrame* MainFrame();
    static void SetMainFrame(CMainFrame* frame);
    // The value page's raw radix: kept by the main frame while it exists.
    static parmedit::Radix RawRadix();
    static void SetRawRadix(parmedit::Radix radix);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Gives the first edit field of the first page the focus, its text
    // selected, so that a value can be typed at once.
    void FocusFirstField();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The device is about to be deleted: nothing of it is used any more, no
    // request is left, and the editor closes as if cancelled.
    void OnDeviceGone();
    void Move(bool next);
    void ClearPages(bool now);
    void OnTabChanged(int index);
    void FilterKeysOf(QWidget* page);

    std::vector<CParmEditPage*> m_typedPages;
    CParmAttributePage* m_pAttributePage = nullptr;
    QTabWidget* m_pTabs = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pApply = nullptr;
    QPushButton* m_pClose = nullptr;
    QToolButton* m_pNext = nullptr;
    QToolButton* m_pPrevious = nullptr;
    QToolButton* m_pHelp = nullptr;
    QShortcut* m_pCancelKey = nullptr;
    CDrvListView* m_pListView = nullptr;
    CDevice* m_pDevice = nullptr;
    CParmRecord* m_pParm = nullptr;
    CDeviceTree::Watch m_deviceWatch;
    bool m_bFromDiagnostics = false;
    bool m_bResumeDeferral = false;
    std::uint32_t m_nLockState = 0;
    std::uint16_t m_nEnumOffset = 0;
    std::uint8_t m_nNode = 0;
    bool m_bBuilding = false;
    int m_nCurrentTab = 0;
};
