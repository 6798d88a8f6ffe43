// The transfer dialog against the simulated standard drive, explored into a
// main window over either link: a modal service that runs the transfer
// headless and records the mismatch, family code, note and communication
// error dialogs it asks, and helpers for files, blocks and the wire log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "discovery/ExploreFixture.h"
#include "transfer/ConfigSetChain.h"
#include "transfer/ConfigSetDlgs.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/FileMismatchDlg.h"
#include "transfer/NoteDlg.h"
#include "transfer/SaveParmsDlg.h"
#include "transfer/TransferDlg.h"
#include "wire/Status.h"

namespace kt::test {

// Stands in for the user whenever the program opens a dialog, so a transfer runs to its end
// without anyone at the screen. The modal service sorts a dialog by its type, records what it
// asked and answers from fields or callbacks that a test sets beforehand. The fixture loads a
// simulated node, explores it and only then installs that service, so the exploration's own
// dialogs don't reach it. Tests call Connect first, since the node, the product and the service
// are put in place there.
class TransferModal : public ExploreModal {
  public:
    struct Mismatch {
        std::uint16_t caution, kind, fileValue, deviceValue;
        bool operator==(const Mismatch&) const = default;
    };
    int RunModal(platform::ModalDialog& dialog) override {
        if (auto* t = dynamic_cast<CTransferDlg*>(&dialog)) {
            dialogsRun.push_back(CTransferDlg::IDD);
            // Runs before the chain starts, so a test can inspect or adjust the dialog even when
            // DoModal was called by other code.
            if (onTransfer)
                onTransfer(*t);
            const int r = t->RunHeadless(20000);
            // Replaces the history of an earlier transfer, so after two runs only the later one's
            // progress is left.
            progress = t->Chain().GetProgressHistory();
            return r;
        }
        // These chains run to their end but leave no entry in dialogsRun, so a test that compares
        // that list must not expect them.
        if (dynamic_cast<CConfigSetChain*>(&dialog) || dynamic_cast<CSetStepChain*>(&dialog))
            return dynamic_cast<CChainDialog&>(dialog).RunHeadless(20000);
        if (auto* s = dynamic_cast<CUploadSetDlg*>(&dialog)) {
            dialogsRun.push_back(CUploadSetDlg::IDD);
            s->InitDialog();
            if (onSetChoice)
                return onSetChoice(*s);
            s->OnOK();  // the first device set
            return s->result();
        }
        // Tested ahead of the general mismatch and logged under the same IDD; the two are told
        // apart by which vector grew.
        if (auto* f = dynamic_cast<CFamilyCodeErrorDlg*>(&dialog)) {
            dialogsRun.push_back(CFileMismatchDlg::IDD);
            familyErrors.push_back(f->m_nFileFamily);
            return IDCANCEL;
        }
        if (auto* m = dynamic_cast<CFileMismatchDlg*>(&dialog)) {
            dialogsRun.push_back(CFileMismatchDlg::IDD);
            mismatches.push_back({m->m_nCaution, m->m_nKind, m->m_nFileValue, m->m_nDeviceValue});
            // A mismatch whose caution field is zero cancels even when continueCautions is set.
            return m->m_nCaution && continueCautions ? IDOK : IDCANCEL;
        }
        if (dynamic_cast<CNoteDlg*>(&dialog)) {
            dialogsRun.push_back(CNoteDlg::IDD);
            return noteAnswer;
        }
        if (auto* s = dynamic_cast<CSaveParmsDlg*>(&dialog)) {
            dialogsRun.push_back(CSaveParmsDlg::IDD);
            s->InitDialog();
            s->m_nResult = saveChoice;
            return IDOK;
        }
        if (auto* c = dynamic_cast<CCommErrorDlg*>(&dialog)) {
            commMessages.push_back(c->m_strMessage);
            // The base service still gets the dialog, but its answer is dropped: continueErrors
            // alone decides the result.
            ExploreModal::RunModal(dialog);
            return continueErrors ? IDOK : IDCANCEL;
        }
        return ExploreModal::RunModal(dialog);
    }

    std::vector<Mismatch> mismatches;
    std::vector<std::uint16_t> familyErrors;
    std::vector<std::string> commMessages;
    std::vector<std::string> progress;
    std::function<void(CTransferDlg&)> onTransfer;
    std::function<int(CUploadSetDlg&)> onSetChoice;
    bool continueCautions = false;
    bool continueErrors = false;
    int noteAnswer = IDOK;
    std::uint32_t saveChoice = CSaveParmsDlg::kResultAll;
};

inline std::string SampleFile(const std::string& leaf) {
    return std::string(KT_SIM_DATA_DIR) + "/" + leaf;
}

// The lines of a text file, to change one of them.
inline std::string ReplaceLine(std::string text, const std::string& start,
                               const std::string& line) {
    // The first match anywhere in the text counts, and whatever stands before it on its line is
    // kept, so start should be the beginning of the wanted line.
    const std::size_t at = text.find(start);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no line " << start;
        return text;
    }
    // In "a=1\r\nb=2\r\n" with start "b=", at is 5 and end is 8, so three characters are replaced
    // and the line break stays. Without a later line break end is npos, and replace then runs to
    // the end of the text.
    const std::size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, line);
}

class TransferTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }

    // Explores the node into the tree (the standard drive unless given).
    void Connect(std::shared_ptr<sim::Node> simNode = {}) {
        node = simNode ? simNode : LoadNode(sim::StandardDevicePath());
        MakeFrame();
        OpenLink(Ethernet(), {node});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
        nodeNumber = Ethernet() ? 0 : 1;
        product = doc->GetProductDevice(nodeNumber);
        ASSERT_TRUE(product);
        // Swapped in after the exploration. The service it displaces is kept so that TearDown can
        // put it back.
        m_previous = platform::SetModalService(transfers);
        log->Clear();
    }
    void TearDown() override {
        // Still null when an assertion ended Connect early; there is then nothing to restore.
        if (m_previous)
            platform::SetModalService(m_previous);
    }

    // Reads a text file's lines into the element list (0 when it read).
    std::uint32_t ReadText(const std::string& text, CBlockElementList& list) {
        CConfigSetFile reader(product, nodeNumber, CConfigSetFile::kProductDevice, &micros, 0);
        return reader.ReadParmData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                   list);
    }
    std::string SampleText() { return kt::test::ReadText(SampleFile("standard-drive.ktp")); }

    int Download(CDevice* device, CBlockElementList& list, std::uint8_t kind = kTreeProduct) {
        CTransferDlg dlg([device]() { return device; }, kind, transfer::kTransferDownload, &micros,
                         nullptr, &list);
        // With Connect done, this ends up in TransferModal::RunModal, so the transfer is over and
        // its result known on return.
        return dlg.DoModal();
    }

    // How many requests of these operations the links carried.
    std::size_t CountOf(std::initializer_list<wire::Op> ops) {
        std::size_t n = 0;
        for (const kt::test::Carried& c : log->Seen())
            n += std::find(ops.begin(), ops.end(), c.op) != ops.end() ? 1 : 0;
        return n;
    }
    std::size_t Writes() {
        return CountOf({wire::Op::NetWriteParmValue, wire::Op::NetWriteParmLink,
                        wire::Op::NetWriteFileDataValue, wire::Op::WPLWriteBlockData});
    }
    std::uint32_t Value(std::uint16_t number, std::uint8_t port = 0) {
        // A parameter the node doesn't have reads as 0xDEADBEEF, so the comparison fails instead
        // of the access throwing.
        return node->ParameterValue(port, number).value_or(0xDEADBEEF);
    }

    std::shared_ptr<TransferModal> transfers = std::make_shared<TransferModal>();
    std::shared_ptr<sim::Node> node;
    std::uint8_t nodeNumber = 0;
    CProductDevice* product = nullptr;
    MicroRevisionRecord micros;

  private:
    std::shared_ptr<platform::ModalService> m_previous;
};

}  // namespace kt::test
