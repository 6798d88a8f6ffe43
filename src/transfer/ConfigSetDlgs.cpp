/*
 * Implements the dialogs in which the user picks a file instance, answers a mismatch between file
 * and device, and chooses or renames a configuration set. Rows on screen are not list indexes: the
 * instance list keeps a row-to-index table, and the set dialog adds the number of device sets to a
 * row of its second list. A rename travels from the in-place edit through CListBoxEx::renamed to
 * OnRenameSet, which sends it by the rename chain; OnRenameDone then stores the new name or puts
 * the old one back. The set list therefore holds the last confirmed name while the row may already
 * show a newer one.
 */
#include "transfer/ConfigSetDlgs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QKeyEvent>
#include <QMouseEvent>

#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "platform/Window.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetChain.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsSelectInstance = IDS_SELECT_INSTANCE;
constexpr std::uint32_t kIdsSelectInstanceFrom = IDS_SELECT_INSTANCE_FROM;
constexpr std::uint32_t kIdsInstanceCaption = IDS_INSTANCE_CAPTION;
constexpr std::uint32_t kIdsUploadSetFrom = IDS_UPLOAD_SET_FROM;
constexpr std::uint32_t kIdsSelectLocation = IDS_SELECT_LOCATION;
constexpr std::uint32_t kIdsReplaceSet = IDS_REPLACE_SET;
// The longest time, in milliseconds, that OK waits for outstanding renames.
constexpr int kRenameWaitMs = 3000;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Blanks off both ends.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Drops trailing NULs as well as blanks, and leaves leading blanks alone, unlike Trim. The text is
// taken by value because it is shortened in place.
std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::uint32_t FieldTextId(std::uint32_t field) {
    using namespace kt::transfer;
    switch (field) {
        case kFieldFamily:
            return IDS_FAMILY_CODES_DIFFER;
        case kFieldConfig:
            return IDS_CONFIG_CODES_DIFFER;
        case kFieldCustomRev:
            return IDS_CUSTOM_REVISIONS_DIFFER;
        case kFieldCustomCode:
            return IDS_CUSTOM_CODES_DIFFER;
        case kFieldBrand:
            return IDS_VENDOR_CODES_DIFFER;
        // Any field not listed above is reported as a difference in the major revision, so a new
        // field needs its own case to get the right text.
        default:
            return IDS_MAJOR_REVISIONS_DIFFER;
    }
}

}  // namespace

// --- Report lists -----------------------------------------------------------

QTreeWidget* NewReportList(QWidget* parent, const QStringList& headings) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(static_cast<int>(headings.size()));
    list->setHeaderLabels(headings);
    list->header()->setDefaultAlignment(Qt::AlignCenter);
    // Columns keep the widths they are given; a dialog that wants the last one to fill the list
    // switches stretching on itself.
    list->header()->setStretchLastSection(false);
    // The first column is empty, of width 0.
    list->setColumnHidden(0, true);
    return list;
}

QTreeWidget* NewInstanceList(QWidget* parent) {
    // The empty heading belongs to the hidden column 0, so the visible texts sit in columns 1 to
    // 3, where FillInstanceList writes them.
    return NewReportList(parent, {"", "Port", "Inst", "Name"});
}

std::vector<int> FillInstanceList(QTreeWidget* list, CConfigInstanceList* instances,
                                  bool selectedOnly, int nameWidth) {
    list->setColumnWidth(1, 40);
    list->setColumnWidth(2, 40);
    list->setColumnWidth(3, nameWidth);
    list->clear();
    // Maps each row to its index in the instance list, which differ as soon as an instance is
    // skipped. If only 1 and 4 are selected, the table is {1, 4} and row 1 stands for instance
    // index 4.
    std::vector<int> rowInstance;
    const int size = instances ? instances->GetSize() : 0;
    for (int i = 0; i < size; ++i) {
        if (!instances->GetInstance(i) || (selectedOnly && !instances->IsSelected(i)))
            continue;
        std::string name;
        instances->GetName(i, name);
        // Giving the tree as parent appends the row and lets the tree own it. The matching
        // push_back below must happen for every row added, or later rows would point to the wrong
        // instance.
        auto* row = new QTreeWidgetItem(list);
        row->setText(1, qs(Format("%d", instances->GetPort(i))));
        row->setText(2, qs(Format("%d", instances->GetInstanceNumber(i))));
        row->setText(3, qs(TrimRight(name)));
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setTextAlignment(2, Qt::AlignCenter);
        rowInstance.push_back(i);
    }
    return rowInstance;
}

int SelectedReportRow(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // The lists allow a single selection, so the first selected item is the only one; -1 means
    // none.
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

// --- Dialog 423 -------------------------------------------------------------

CNodeInstancesDlg::CNodeInstancesDlg(CConfigInstanceList* list, std::uint8_t selectedOnly,
                                     QWidget* parent)
    : CKtDialog(IDD, parent), m_pList(list), m_bSelectedOnly(selectedOnly) {
    // A null list is allowed: the title stays as it was and the fill leaves the dialog without
    // rows.
    if (m_pList)
        m_strFileTitle = m_pList->m_strFileTitle;
    auto* layout = new QVBoxLayout(this);
    m_title1347 = new QLabel(this);
    layout->addWidget(m_title1347);
    m_list1342 = NewInstanceList(this);
    m_list1342->header()->setStretchLastSection(true);
    m_list1342->setMinimumSize(200, 140);
    layout->addWidget(m_list1342);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton("OK", this);
    m_cancel = new QPushButton("Cancel", this);
    m_ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // OK follows the selection, so it is available only while a row is selected.
    connect(m_list1342, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_ok->setEnabled(SelectedReportRow(m_list1342) >= 0); });
}

CNodeInstancesDlg::~CNodeInstancesDlg() = default;

void CNodeInstancesDlg::OnInitDialog() {
    setWindowTitle(qs(LoadString(kIdsSelectInstanceFrom)));
    m_title1347->setText(qs(m_strFileTitle));
    m_rowInstance = FillInstanceList(m_list1342, m_pList, m_bSelectedOnly, 100);
    // Done after the fill, so that a selection change raised while rows are added cannot leave OK
    // enabled.
    m_ok->setEnabled(false);
}

void CNodeInstancesDlg::OnOK() {
    const int row = SelectedReportRow(m_list1342);
    // The row is checked here too, although the button is disabled without a selection, so the
    // table is not read outside its range however OnOK is reached.
    if (row < 0 || row >= static_cast<int>(m_rowInstance.size())) {
        kt::platform::KtMessageBox(kIdsSelectInstance);
        return;
    }
    // Callers get the index in the instance list, not the row.
    m_nChosen = m_rowInstance[static_cast<std::size_t>(row)];
    CKtDialog::OnOK();
}

int ChooseInstanceWithDialog(CConfigInstanceList& list, QWidget* parent) {
    // Shows selected instances only, so the caller must have marked the candidates first. A cancel
    // gives -1, which is not a valid index.
    CNodeInstancesDlg dlg(&list, 1, parent);
    if (kt::platform::Modal().RunModal(dlg) != IDOK)
        return -1;
    return dlg.m_nChosen;
}

// --- Dialog 424 -------------------------------------------------------------

CVerifyFileInstanceDlg::CVerifyFileInstanceDlg(const kt::transfer::InstanceMismatch& mismatch,
                                               QWidget* parent)
    : CKtDialog(IDD, parent), m_mismatch(mismatch) {
    auto* layout = new QVBoxLayout(this);
    auto* values = new QGridLayout;
    m_field1350 = new QLabel(this);
    layout->addWidget(m_field1350);
    values->addWidget(new QLabel("Device Value", this), 0, 0);
    m_device1351 = new QLabel(this);
    values->addWidget(m_device1351, 0, 1);
    values->addWidget(new QLabel("File Value", this), 1, 0);
    m_file1353 = new QLabel(this);
    values->addWidget(m_file1353, 1, 1);
    layout->addLayout(values);
    m_verdict1354 = new QLabel(this);
    layout->addWidget(m_verdict1354);
    m_question1355 = new QLabel(this);
    layout->addWidget(m_question1355);
    auto* buttons = new QHBoxLayout;
    m_yes = new QPushButton("Yes", this);
    m_no = new QPushButton("No", this);
    m_cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The end codes are the answer itself: 1 yes, 2 no, 3 cancel. ShowInstanceMismatch passes them
    // on unchanged, so they must stay in step with what the instance check expects.
    connect(m_yes, &QPushButton::clicked, this, [this] { EndDialog(1); });
    connect(m_no, &QPushButton::clicked, this, [this] { EndDialog(2); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { EndDialog(3); });
}

CVerifyFileInstanceDlg::~CVerifyFileInstanceDlg() = default;

// Escape is the dialog's Cancel; in error form that is the single button.
void CVerifyFileInstanceDlg::OnCancel() {
    // In error form this must be 2, the code of m_no, which is the one button left there; Escape
    // and the click then give the same answer.
    EndDialog(m_mismatch.errorOnly ? 2 : 3);
}

void CVerifyFileInstanceDlg::OnInitDialog() {
    const kt::transfer::InstanceMismatch& m = m_mismatch;
    // The loaded text is used as a format, so its placeholders must take a string and then two
    // integers: name, port, instance.
    setWindowTitle(qs(Format(LoadString(kIdsInstanceCaption).c_str(), TrimRight(m.name).c_str(),
                             static_cast<int>(m.port), static_cast<int>(m.instance))));
    m_device1351->setText(qs(Format("%d", static_cast<int>(m.deviceValue))));
    m_file1353->setText(qs(Format("%d", static_cast<int>(m.fileValue))));
    m_field1350->setText(qs(LoadString(FieldTextId(m.field))));
    // Two flags choose among four texts: compare picks between comparing and loading, errorOnly
    // between "cannot" and "may". A load with errorOnly set gives IDS_CANNOT_BE_LOADED.
    std::uint32_t verdict = 0;
    if (m.compare)
        verdict = m.errorOnly ? IDS_CANNOT_BE_COMPARED : IDS_MAY_BE_COMPARED;
    else
        verdict = m.errorOnly ? IDS_CANNOT_BE_LOADED : IDS_MAY_BE_LOADED;
    m_verdict1354->setText(qs(LoadString(verdict)));
    // In error form there is nothing to decide, so the question, Yes and Cancel go, and the No
    // button is relabelled to serve as the way out.
    if (m.errorOnly) {
        m_question1355->hide();
        m_yes->hide();
        m_cancel->hide();
        m_no->setText("Cancel");
        m_no->setDefault(true);
    } else {
        m_question1355->setText(
            qs(LoadString(m.compare ? IDS_COMPARE_THIS_INSTANCE : IDS_LOAD_THIS_INSTANCE)));
        m_yes->setDefault(true);
    }
}

int ShowInstanceMismatch(const kt::transfer::InstanceMismatch& mismatch, QWidget* parent) {
    CVerifyFileInstanceDlg dlg(mismatch, parent);
    const int result = kt::platform::Modal().RunModal(dlg);
    // Any other code counts as a cancel, so the caller has just three answers to handle.
    return result >= 1 && result <= 3 ? result : 3;
}

// --- Dialog 397 -------------------------------------------------------------

CUploadSetDlg::CUploadSetDlg(CConfigSetList* sets, std::uint8_t direction, std::uint8_t deviceSets,
                             QWidget* parent)
    : CKtDialog(IDD, parent),
      m_pSets(sets),
      m_nDirection(direction),
      m_bDeviceSets(deviceSets),
      m_nDeviceSetCount(sets ? sets->CountDeviceSets() : 0) {
    auto* layout = new QVBoxLayout(this);
    m_deviceRadio1287 = new QRadioButton("Device Configuration Sets", this);
    m_deviceList1117 = new QListWidget(this);
    m_otherRadio1288 = new QRadioButton("Other Configuration Sets", this);
    m_otherList1289 = new CListBoxEx(this);
    for (QListWidget* list : {m_deviceList1117, static_cast<QListWidget*>(m_otherList1289)}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumSize(220, 80);
    }
    layout->addWidget(m_deviceRadio1287);
    layout->addWidget(m_deviceList1117);
    layout->addWidget(m_otherRadio1288);
    layout->addWidget(m_otherList1289);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton("OK", this);
    m_cancel = new QPushButton("Cancel", this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // A switch between the radio buttons toggles both of them. Reacting only to the one going on
    // means UseDeviceSets runs once per switch, with the right value.
    connect(m_deviceRadio1287, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            UseDeviceSets(true);
    });
    connect(m_otherRadio1288, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            UseDeviceSets(false);
    });
    // While a name is being edited, Enter belongs to the edit, not to OK.
    connect(m_otherList1289, &CListBoxEx::editing, this,
            [this](bool on) { m_ok->setEnabled(!on); });
    connect(m_otherList1289, &CListBoxEx::renamed, this, &CUploadSetDlg::OnRenameSet);
    CDevice* device = sets ? sets->GetDevice() : nullptr;
    // The answer arrives later, through this callback, and brings the instance number, not the
    // row. The callback captures the dialog, which owns the chain.
    m_pRename = std::make_unique<CSetRenameChain>(
        device, [this](std::uint32_t instance, const std::string& name, bool ok) {
            OnRenameDone(instance, name, ok);
        });
    // Renaming is refused while the node's product is locked.
    ItemRef<CDevice> ref(device);
    m_otherList1289->SetLockCheck([ref]() {
        // The check runs when an edit is about to begin, possibly long after construction, so it
        // holds a reference to the item and not a bare pointer. A device that has gone counts as
        // not locked.
        const CDevice* d = ref.Get();
        if (!d)
            return false;
        const CProductDevice* product = dynamic_cast<const CProductDevice*>(d);
        // A peripheral has no lock state of its own here; the product on the same node decides.
        if (!product && d->GetTree() && d->m_pNode)
            product = d->GetTree()->FindProduct(d->m_pNode->m_nNodeNumber);
        return product && product->m_nLockState == kLockLocked;
    });
}

CUploadSetDlg::~CUploadSetDlg() = default;

void CUploadSetDlg::UseDeviceSets(bool on) {
    // An edit left open would sit in a disabled list and keep OK from working, so it is ended
    // first, without renaming.
    if (on)
        m_otherList1289->EndEdit(false);
    m_deviceList1117->setEnabled(on);
    m_otherList1289->setEnabled(!on);
}

void CUploadSetDlg::OnInitDialog() {
    setWindowTitle(qs(LoadString(m_nDirection ? kIdsUploadSetFrom : kIdsSelectLocation)));
    const int size = m_pSets ? m_pSets->GetSize() : 0;
    auto name = [this](int i) {
        // An entry without a name gives an empty row instead of being left out, since a missing
        // row would shift the ones after it against their entries.
        const std::string* text = m_pSets->GetEntryName(i);
        return text ? qs(TrimRight(*text)) : QString();
    };
    m_deviceRadio1287->setChecked(true);
    // Called directly as well, so the lists get their state even if checking the button raised no
    // change.
    UseDeviceSets(true);
    // With fewer than two device sets no list is needed: the radio button carries the set's name,
    // and OnOK takes entry 0.
    if (m_nDeviceSetCount < 2) {
        if (size > 0)
            m_deviceRadio1287->setText(name(0));
        m_deviceList1117->hide();
    } else {
        for (int i = 0; i < m_nDeviceSetCount; ++i)
            m_deviceList1117->addItem(name(i));
        m_deviceList1117->setCurrentRow(0);
    }
    // On upload the last set is left out of the other sets.
    const int end = m_nDirection ? size - 1 : size;
    // Device sets come first in the list, so row r here is entry m_nDeviceSetCount + r. With 5
    // entries of which 2 are device sets, an upload shows entries 2 and 3, a download 2, 3 and 4.
    for (int i = m_nDeviceSetCount; i < end; ++i)
        m_otherList1289->addItem(name(i));
    m_otherList1289->EnableRename(m_nDirection == 1);
    // If the device sets are all there is, the second half of the dialog would be empty and is
    // hidden.
    if (m_nDeviceSetCount >= 2 && size == m_nDeviceSetCount) {
        m_otherRadio1288->hide();
        m_otherList1289->hide();
    }
    adjustSize();
}

void CUploadSetDlg::OnOK() {
    // Enter may get here while a name is being edited; closing now would lose the edit.
    if (m_otherList1289->IsEditing())
        return;
    // This is an entry index into the set list. It stays 0 for a single device set, which has no
    // list to select from.
    int chosen = 0;
    if (m_otherRadio1288->isChecked()) {
        const int row = m_otherList1289->currentRow();
        if (row < 0 || m_otherList1289->selectedItems().isEmpty()) {
            kt::platform::KtMessageBox(kIdsSelectLocation);
            return;
        }
        // Row 1 with 2 device sets is entry 3, the reverse of the fill in OnInitDialog.
        chosen = m_nDeviceSetCount + row;
        // On a download, each row but the last asks before its set is replaced; the last row is
        // taken without a question.
        if (!m_nDirection && row != m_otherList1289->count() - 1) {
            const std::string* text = m_pSets->GetEntryName(chosen);
            const std::string question =
                Format(LoadString(kIdsReplaceSet).c_str(), TrimRight(text ? *text : "").c_str());
            if (kt::platform::KtMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
        }
    } else if (m_nDeviceSetCount >= 2) {
        chosen = m_deviceList1117->currentRow();
        if (chosen < 0 || m_deviceList1117->selectedItems().isEmpty()) {
            kt::platform::KtMessageBox(kIdsSelectLocation);
            return;
        }
    }
    // UploadConfigSet reads the chosen set's name from the set list after the dialog closes, and
    // that name changes only when the rename is confirmed. Closing at once would use the old name
    // for the file.
    m_nChosen = chosen;
    // A rename just sent gives the chosen set its new name when its answer
    // comes in; wait a little for it, never longer.
    if (PendingRenames() > 0)
        kt::platform::PumpUntil([this] { return PendingRenames() == 0; }, kRenameWaitMs);
    CKtDialog::OnOK();
}

int CUploadSetDlg::PendingRenames() const {
    return m_pRename ? m_pRename->Pending() : 0;
}

int CUploadSetDlg::EntryOfInstance(std::uint32_t instance) const {
    const int size = m_pSets ? m_pSets->GetSize() : 0;
    for (int i = 0; i < size; ++i) {
        // Compared as unsigned, so an entry with a negative number becomes a very large value and
        // does not match an ordinary instance.
        if (static_cast<std::uint32_t>(m_pSets->GetEntryInstance(i)) == instance)
            return i;
    }
    return -1;
}

void CUploadSetDlg::OnRenameSet(int item, const QString& padded) {
    // The signal brings a row of the second list; the set list is addressed by entry.
    const int entry = m_nDeviceSetCount + item;
    const std::int32_t instance = m_pSets ? m_pSets->GetEntryInstance(entry) : 0;
    // Latin-1 takes one byte per character, so the limit in characters is also the limit in bytes.
    // The resize below pads a shorter name, giving a field of exactly kNameLength bytes.
    const QByteArray bytes = padded.toLatin1().left(CListBoxEx::kNameLength);
    std::string name(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    name.resize(CListBoxEx::kNameLength, ' ');
    // Entries without a positive instance number cannot be renamed. They, and a rename the chain
    // turns down, fall through to the restore below.
    if (instance > 0 && m_pRename->Rename(static_cast<std::uint32_t>(instance), name))
        return;
    // Nothing was sent: the item keeps the set's name.
    if (QListWidgetItem* row = m_otherList1289->item(item)) {
        const std::string* old = m_pSets ? m_pSets->GetEntryName(entry) : nullptr;
        row->setText(qs(Trim(old ? *old : std::string())));
    }
}

void CUploadSetDlg::OnRenameDone(std::uint32_t instance, const std::string& name, bool ok) {
    const int entry = EntryOfInstance(instance);
    // The answer may be for an instance that is not in the list, in which case there is nothing to
    // update.
    if (entry < 0)
        return;
    if (ok) {
        // Only a confirmed name enters the set list, so it can serve as the source when a failed
        // rename has to be undone. The row needs no change, as it already shows the new text.
        m_pSets->SetEntryName(entry, name);
        return;
    }
    // A failed rename shows the set's name again, unless a later rename of
    // the same set is still on its way.
    if (m_pRename->Pending(instance) > 0)
        return;
    // The way back from entry to row: entry 4 with 2 device sets is row 2. For a row that does not
    // exist item() gives null and nothing is changed.
    if (QListWidgetItem* row = m_otherList1289->item(entry - m_nDeviceSetCount)) {
        const std::string* old = m_pSets->GetEntryName(entry);
        row->setText(qs(Trim(old ? *old : std::string())));
    }
}

// --- In-place renaming ------------------------------------------------------

CInPlaceEdit::CInPlaceEdit(QWidget* parent) : QLineEdit(parent) {}

CInPlaceEdit::~CInPlaceEdit() = default;

CListBoxEx::CListBoxEx(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShadow(QFrame::Sunken);
    // Qt's own item editing is off; the list works with one edit control of its own, so that the
    // lock check and the length limit apply.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The edit is a child of the viewport, not of the list, because visualItemRect gives viewport
    // coordinates.
    m_pEdit = new CInPlaceEdit(viewport());
    m_pEdit->setObjectName("edit425");
    m_pEdit->setFont(font());
    m_pEdit->setMaxLength(kNameLength);
    m_pEdit->setTextMargins(2, 0, 0, 0);
    m_pEdit->hide();
    // The filter lets the list see Enter, Tab and Escape before the edit and the dialog do.
    m_pEdit->installEventFilter(this);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) { m_nCurItem = row; });
}

CListBoxEx::~CListBoxEx() = default;

bool CListBoxEx::BeginEdit(int index) {
    QListWidgetItem* row = item(index);
    // False means no edit was opened: the row does not exist, renaming is off, another edit is
    // open, or the device is locked.
    if (!row || !m_bRename || IsEditing() || locked())
        return false;
    setCurrentRow(index);
    row->setSelected(true);
    m_nCurItem = index;
    m_nEditItem = index;
    // The edit is 2 pixels taller than the row at the top and at the bottom, so a row of 16 pixels
    // gets an edit of 20.
    m_rcEdit = visualItemRect(row).adjusted(0, -2, 0, 2);
    m_pEdit->setGeometry(m_rcEdit);
    m_pEdit->setText(row->text());
    m_pEdit->selectAll();
    m_pEdit->show();
    m_pEdit->setFocus();
    emit editing(true);
    return true;
}

void CListBoxEx::EndEdit(bool rename) {
    if (!IsEditing())
        return;
    // The row number is kept in a local, because m_nEditItem is reset before the edit is hidden
    // and the signals go out.
    const int index = m_nEditItem;
    m_nEditItem = -1;
    m_pEdit->hide();
    QListWidgetItem* row = item(index);
    const QString oldText = row ? qs(Trim(row->text().toStdString())) : QString();
    const QString newText = qs(Trim(m_pEdit->text().toStdString()));
    // A name of blanks alone, or one that is the same after trimming, is not sent: editing "Pump"
    // to " Pump " renames nothing.
    if (rename && row && !newText.isEmpty() && newText != oldText) {
        // The item shows the new name; the dialog puts the old one back when
        // the device does not take it.
        row->setText(newText);
        // Pads with blanks to exactly kNameLength characters and cuts anything longer.
        emit renamed(index, newText.leftJustified(kNameLength, ' ', true));
        row->setSelected(true);
    }
    setFocus();
    viewport()->update();
    // Sent on every way out of an open edit, renamed or not, because the dialog keeps OK disabled
    // until it arrives.
    emit editing(false);
}

void CListBoxEx::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = row(itemAt(event->position().toPoint()));
    // A double click that opens an edit is used up here; one on empty space (index -1) or on a row
    // that may not be renamed is handled as usual.
    if (index >= 0 && BeginEdit(index))
        return;
    QListWidget::mouseDoubleClickEvent(event);
}

void CListBoxEx::mousePressEvent(QMouseEvent* event) {
    if (IsEditing()) {
        const int index = row(itemAt(event->position().toPoint()));
        // A click on the item being edited changes nothing.
        if (index == m_nEditItem)
            return;
        // A press anywhere else, empty space included, accepts the edit first, and then selects as
        // usual.
        EndEdit(true);
    }
    QListWidget::mousePressEvent(event);
}

void CListBoxEx::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F2 && currentRow() >= 0 && !IsEditing()) {
        // The key is consumed even if BeginEdit refuses, so F2 on a row has no other effect.
        BeginEdit(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

bool CListBoxEx::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses during an edit are of interest. Returning true keeps the key from going
    // further, where Enter could reach the dialog's buttons and Escape could close it.
    if (watched == m_pEdit && event->type() == QEvent::KeyPress && IsEditing()) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                EndEdit(true);
                return true;
            case Qt::Key_Escape:
                EndEdit(false);
                return true;
            default:
                break;
        }
    }
    return QListWidget::eventFilter(watched, event);
}
