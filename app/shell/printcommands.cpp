/*
 * Runs the job's print commands. OnPrint asks RunHasOutput whether anything would come out, then
 * builds the walk, the job and the dialog source as locals, puts their addresses in a
 * CPrintCommand and passes it to OnPrintCommand. A hook set through SetPrepare gets the filled
 * command last, so what it changes is what runs.
 */
#include "shell/printcommands.h"

#include "afx/afxwin.h"
#include "document/thedocument.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/packpagedocumentadapter.h"
#include "shell/bundrix.h"
#include "shell/bundrixprintjob.h"
#include "shell/bundrixprintwalk.h"

namespace {

// A function-local static is built on first use, so the hook can be set even during another file's
// static initialisation.
CPrintCommands::Prepare& PrintCommandsPrepare() {
  static CPrintCommands::Prepare prepare;
  return prepare;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPrintCommands, CCmdTarget)
ON_COMMAND(ID_PRINT, OnPrint)
ON_COMMAND(ID_PRINT_SETUP, OnPrintSetup)
END_MESSAGE_MAP()

CPrintCommands::CPrintCommands(CTheDocument& document, CBundrix& run, CWnd* owner)
    : m_document(document), m_run(run), m_owner(owner) {}

CPrintCommands::~CPrintCommands() = default;

void CPrintCommands::SetPrepare(Prepare prepare) { PrintCommandsPrepare() = std::move(prepare); }

bool CPrintCommands::RunHasOutput() const {
  const CBundrix::Settings& settings = CBundrix::GetSettings();
  // Strips and headers are made for the run's subjects and folders, with or without packages.
  if (settings.subjectStripInclude || settings.folderHeaderInclude) return true;
  // One subject with packages is enough; the outputs themselves are not examined.
  for (const auto& [subject, output] : m_run.GetOutputs())
    if (m_run.HasPackages(subject)) return true;
  return false;
}

void CPrintCommands::OnPrint() {
  // An empty run would still start every sink: empty files and no word of why.
  if (!RunHasOutput()) {
    AfxMessageBox(u"There is nothing to print.", MB_ICONINFORMATION);
    return;
  }
  CTheDocument& document = m_document;
  CBundrixPrintWalk walk(m_run);
  // Answers null for an empty subject or a document without an implementation, before the adapter
  // is asked for anything.
  walk.subjectInfo = [&document](const CString& subject) -> std::shared_ptr<CInfoSource> {
    if (!document.GetImpl() || subject.IsEmpty()) return nullptr;
    return std::make_shared<CItemInfoSource>(CPackPageDocumentAdapter::Of(document).GetInfoDocument(),
                                             CObjectID(subject));
  };
  CBundrixPrintJob job(document);
  CBundrixPrintSource source(m_run, document);

  // The command holds plain pointers to this method's locals, so neither it nor they may be kept
  // past this call.
  CPrintCommand command;
  command.document = &document;
  command.events = &document;
  command.mainWindow = m_owner;
  command.run = &walk;
  command.job = &job;
  command.dialogSource = &source;
  command.options = CBundrixPrintWalk::Options();
  if (PrintCommandsPrepare()) PrintCommandsPrepare()(command);
  OnPrintCommand(command);
}

void CPrintCommands::OnPrintSetup() { OnPrintSetupCommand(m_owner); }
