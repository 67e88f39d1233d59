/*
 * Builds the off-site copy group box and its dialog. The section holds an rclone location, a Test
 * button and a schedule choice, and Setting() reads them back. Test pushes a listing job onto a
 * TaskQueue worker, which posts an OffsiteTestDone payload back through a shared QueuedEventSink.
 * event() shows that payload only if it answers the newest request. The dialog adds OK and Cancel,
 * and refuses OK for locations that carry inline options.
 */
#include "plans/offsite_section.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/task_result_event.h"
#include "offsite/copy_location.h"
#include "offsite/store_listing.h"
#include "repository/text.h"

namespace razirov {
namespace {

// What the worker found at the location, for the request that asked.
struct OffsiteTestDone : TaskPayload {
  // The counter value of the test that produced this result, compared with m_testRequest to drop
  // stale answers.
  int32_t request = 0;
  std::string text;
};

// The choices in the order the list shows them.
constexpr OffsiteCopyWhen kWhenChoices[] = {OffsiteCopyWhen::AfterEverySnapshot,
                                            OffsiteCopyWhen::Daily, OffsiteCopyWhen::ByHand};

}  // namespace

// An unreached location shows the error text as it is. Otherwise the count is worded with a
// plural: 1 gives "1 snapshot", 2 gives "2 snapshots", and 0 gets its own sentence.
std::string OffsiteTestText(bool reached, int snapshots, const std::string& error) {
  if (!reached) return error;
  if (snapshots == 0) return "Reached: no snapshots there yet; the first copy sends them all.";
  return FormatText("Reached: %d snapshot%s there.", snapshots, snapshots == 1 ? "" : "s");
}

COffsiteSection::COffsiteSection(const std::optional<OffsiteCopySetting>& setting,
                                 TaskQueue* testQueue, QWidget* parent)
    : QGroupBox(QStringLiteral("Off-site copy"), parent),
      m_testQueue(testQueue),
      m_sink(std::make_shared<QueuedEventSink>(this)) {
  setObjectName(QStringLiteral("offsiteSection"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("rclone location:"), this), 0, 0);
  m_location = new QLineEdit(this);
  m_location->setObjectName(QStringLiteral("offsiteLocationEdit"));
  m_location->setPlaceholderText(QStringLiteral("remote:path  (none when empty)"));
  m_location->setToolTip(
      QStringLiteral("A remote set up with 'rclone config' and a folder on it, for example "
                     "nas:backups/Site. The plan's snapshots are copied there; nothing there "
                     "is ever deleted."));
  layout->addWidget(m_location, 0, 1);
  m_test = new QPushButton(QStringLiteral("Test"), this);
  m_test->setObjectName(QStringLiteral("offsiteTestButton"));
  m_test->setToolTip(QStringLiteral("Lists the location to show that it can be reached."));
  layout->addWidget(m_test, 0, 2);
  layout->addWidget(new QLabel(QStringLiteral("Copy:"), this), 1, 0);
  m_when = new QComboBox(this);
  m_when->setObjectName(QStringLiteral("offsiteWhenCombo"));
  m_when->addItem(QStringLiteral("after every snapshot"));
  m_when->addItem(QStringLiteral("daily"));
  m_when->addItem(QStringLiteral("by hand"));
  layout->addWidget(m_when, 1, 1, 1, 2, Qt::AlignLeft);
  m_result = new QLabel(this);
  m_result->setObjectName(QStringLiteral("offsiteTestLabel"));
  m_result->setWordWrap(true);
  m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_result, 2, 0, 1, 3);
  layout->setColumnStretch(1, 1);

  if (setting) {
    m_location->setText(QString::fromStdString(setting->location));
    // If no choice matches, the combo box keeps its default first item.
    for (int i = 0; i < 3; ++i) {
      if (kWhenChoices[i] == setting->when) m_when->setCurrentIndex(i);
    }
  }
  connect(m_test, &QPushButton::clicked, this, &COffsiteSection::OnTest);
  // Clears an earlier test result as soon as the location is edited, so the result never describes
  // a different location.
  connect(m_location, &QLineEdit::textChanged, this, [this] { m_result->clear(); });
}

COffsiteSection::~COffsiteSection() {
  // Closes the sink the worker jobs hold, then sets the running test's cancel flag.
  m_sink->Close();
  if (m_testCancel) m_testCancel->Set();
}

std::optional<OffsiteCopySetting> COffsiteSection::Setting() const {
  const std::string location = TrimWhitespace(m_location->text().toStdString());
  if (location.empty()) return std::nullopt;
  OffsiteCopySetting setting;
  setting.location = location;
  // currentIndex() is -1 when nothing is chosen, and std::max maps that to the first choice so the
  // array index stays in range.
  setting.when = kWhenChoices[std::max(0, m_when->currentIndex())];
  return setting;
}

void COffsiteSection::OnTest() {
  const std::string location = TrimWhitespace(m_location->text().toStdString());
  if (location.empty()) {
    m_result->setText(QStringLiteral("Enter an rclone location first, such as nas:backups/Site."));
    return;
  }
  // Without a queue the click does nothing after the empty check.
  if (m_testQueue == nullptr) return;
  // Cancels any earlier test before starting another, so at most one listing is wanted at a time.
  if (m_testCancel) m_testCancel->Set();
  m_result->setText(
      QStringLiteral("Testing %1 ...").arg(QString::fromStdString(DisplayLocation(location))));
  // Each click gets a new number. Only the result carrying the latest number is shown, even if an
  // older job posts later.
  const int32_t request = ++m_testRequest;
  m_testCancel = m_testQueue->Push([location, request, sink = m_sink](const CancelFlag& cancel) {
    std::vector<std::string> ids;
    std::string error;
    const bool reached = ListStoredSnapshots(
        location, [&cancel] { return cancel.IsSet(); }, ids, error);
    // A cancelled job posts nothing, so a superseded or abandoned test leaves the label alone.
    if (cancel.IsSet()) return;
    auto done = std::make_unique<OffsiteTestDone>();
    done->request = request;
    done->text = OffsiteTestText(reached, static_cast<int>(ids.size()), error);
    sink->Post(TaskResultKind::Progress, std::move(done));
  });
}

bool COffsiteSection::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    // The payload type is checked at run time, because TaskResultEvents can carry other payloads
    // too.
    if (auto* done = dynamic_cast<OffsiteTestDone*>(result->Payload())) {
      if (done->request == m_testRequest) {
        // Clearing the flag makes IsTesting() false once the current test has answered.
        m_testCancel.reset();
        m_result->setText(QString::fromStdString(done->text));
      }
    }
    // Every TaskResultEvent is consumed here, including stale or foreign ones, so none reaches
    // QGroupBox.
    return true;
  }
  return QGroupBox::event(event);
}

COffsiteDialog::COffsiteDialog(const std::optional<OffsiteCopySetting>& setting,
                               TaskQueue* testQueue, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Off-site Copy"));
  auto* layout = new QVBoxLayout(this);
  m_section = new COffsiteSection(setting, testQueue, this);
  layout->addWidget(m_section);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &COffsiteDialog::AcceptUnlessInlineOptions);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(520, sizeHint().height());
}

// When DisplayLocation gives back something other than the raw location, the location is taken to
// carry inline options and OK is refused. An empty location (no setting) is always accepted.
void COffsiteDialog::AcceptUnlessInlineOptions() {
  // The plan file is readable wherever the repository goes; a password or
  // key belongs in rclone's own configuration, never in it.
  const std::optional<OffsiteCopySetting> setting = m_section->Setting();
  if (setting && DisplayLocation(setting->location) != setting->location) {
    m_section->TestLabel()->setText(QStringLiteral(
        "A location's own options (a password, a key) are not kept in the plan. Set the remote "
        "up with \"rclone config\" and enter its name, such as \"nas:backups\"."));
    return;
  }
  accept();
}

}  // namespace razirov
