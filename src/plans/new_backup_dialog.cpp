/*
 * Builds the dialog that creates a backup plan or edits an open plan's properties, plus the two
 * functions that turn a BackupDefinition into the NewBackupValues the dialog edits and write the
 * chosen values back. The constructor fills any unset Services with defaults bound to the dialog,
 * BuildControls creates the widgets, and ShowValues copies m_values into them. OK reads the
 * widgets into a copy of m_values through ReadControls, validates it, parses the size cap, asks
 * about low free space, and only then replaces m_values. Count Files pushes RunFileCount onto the
 * count queue; its reports come back through m_sink as TaskResultEvents to event(), and a report
 * is ignored unless its request number matches m_countRequest, which grows on every start and
 * stop.
 */
#include "plans/new_backup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/task_result_event.h"
#include "plans/file_count_task.h"
#include "plans/new_backup_values.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

namespace {

// Q and S convert between std::string and QString, the two string types the values and the widgets
// use.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string S(const QString& text) {
  return text.toStdString();
}

// Auto-default is off so that Enter in a line edit reaches the dialog's OK rather than a focused
// small button. The minimum width equals the button's height; texts of up to 3 characters ("+",
// "-", "...", "?") get a fixed width of that height but at least 28, so a 24-pixel-high "+" is 28
// wide, while "Clear" may grow.
QPushButton* SmallButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);
  const int side = button->sizeHint().height();
  button->setMinimumWidth(side);
  if (text.size() <= 3) button->setFixedWidth(std::max(side, 28));
  return button;
}

// Greys the hint through the palette's WindowText colour rather than a style sheet.
QLabel* HintLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(96, 108, 122));
  label->setPalette(palette);
  return label;
}

}  // namespace

// A blank include list is shown as "*.*". Exclude mode is on whenever the exclude list has
// non-blank text. Destination and preview are both the folder that holds the definition file, and
// the plan name is that folder's last path name. The size text is filled from the threshold even
// when the cap is off.
NewBackupValues ValuesForProperties(const BackupDefinition& definition) {
  NewBackupValues values;
  values.name = definition.name;
  values.includePatterns =
      TrimWhitespace(definition.includePatterns).empty() ? "*.*" : definition.includePatterns;
  values.excludePatterns = definition.excludePatterns;
  values.excludeMode = !TrimWhitespace(definition.excludePatterns).empty();
  for (const WatchedRoot& root : definition.watchedRoots) values.roots.push_back(root.path);
  // Only the first root's recursive flag is read; with no roots the default is recursive.
  values.recursive = definition.watchedRoots.empty() || definition.watchedRoots.front().recursive;
  values.skipLargeFiles = definition.skipLargeFilesEnabled;
  values.sizeText = FormatSizeMB(definition.skipLargeFilesThresholdBytes);
  values.trustUnchangedFiles = definition.trustUnchangedFiles;
  values.compressObjects = definition.compressObjects;
  values.thinning = definition.thinning;
  values.offsiteCopy = definition.offsiteCopy;
  values.destination = ParentFolderOf(definition.definitionPath);
  values.preview = values.destination;
  values.planName = LastPathName(values.destination);
  return values;
}

// An empty include list is stored as "*.*", and the threshold is 0 whenever the cap is off.
// sizeLimitBytes is only meaningful after accept has parsed it.
void ApplyNewBackupValues(const NewBackupValues& chosen, BackupDefinition& definition) {
  definition.name = chosen.name;
  definition.includePatterns = chosen.includePatterns.empty() ? "*.*" : chosen.includePatterns;
  definition.excludePatterns = chosen.excludePatterns;
  definition.skipLargeFilesEnabled = chosen.skipLargeFiles;
  definition.skipLargeFilesThresholdBytes = chosen.skipLargeFiles ? chosen.sizeLimitBytes : 0;
  definition.trustUnchangedFiles = chosen.trustUnchangedFiles;
  definition.compressObjects = chosen.compressObjects;
  definition.offsiteCopy = chosen.offsiteCopy;
  definition.watchedRoots = BuildWatchedRoots(chosen.roots, chosen.recursive);
  // The recorded thinning problem is cleared only when the rule itself changes.
  if (chosen.thinning != definition.thinning) {
    definition.thinning = chosen.thinning;
    definition.thinningProblem.clear();
  }
}

// Services left unset by the caller get defaults here, before BuildControls, because BuildControls
// hands keepPreview on to the Keep section and the buttons call these services.
CNewBackupDialog::CNewBackupDialog(bool editing, NewBackupValues values, Services services,
                                   QWidget* parent)
    : QDialog(parent),
      m_editing(editing),
      m_values(std::move(values)),
      m_services(std::move(services)),
      m_sink(std::make_shared<QueuedEventSink>(this)) {
  setObjectName(QStringLiteral("CNewBackupDialog"));
  setWindowTitle(editing ? QStringLiteral("Backup Properties") : QStringLiteral("New Backup"));
  // LoadQueue returns a reference; its address is kept as the queue for Count Files and for the
  // off-site dialog.
  if (m_services.countQueue == nullptr) m_services.countQueue = &LoadQueue();
  if (!m_services.warn) {
    m_services.warn = [this](const QString& text) {
      QMessageBox::warning(this, QStringLiteral("Razirov"), text);
    };
  }
  // No is the default button, so Enter declines the warning.
  if (!m_services.askWarningYesNo) {
    m_services.askWarningYesNo = [this](const QString& text) {
      QMessageBox box(QMessageBox::Warning, QStringLiteral("Razirov"), text,
                      QMessageBox::Yes | QMessageBox::No, this);
      box.setDefaultButton(QMessageBox::No);
      return box.exec() == QMessageBox::Yes;
    };
  }
  if (!m_services.showError) {
    m_services.showError = [this](const QString& text) {
      QMessageBox::critical(this, QStringLiteral("Razirov"), text);
    };
  }
  // An empty path from the folder picker means it was cancelled, so nullopt is returned.
  if (!m_services.pickFolder) {
    m_services.pickFolder = [this](const QString& title,
                                   const QString& start) -> std::optional<QString> {
      const QString chosen = QFileDialog::getExistingDirectory(this, title, start);
      if (chosen.isEmpty()) return std::nullopt;
      return chosen;
    };
  }
  BuildControls();
  ShowValues();
  m_name->setFocus();
}

// The count task holds its own shared_ptr to the sink, so the sink can outlive the dialog; it is
// closed here and the running count, if any, is told to cancel.
CNewBackupDialog::~CNewBackupDialog() {
  m_sink->Close();
  if (m_countCancel) m_countCancel->Set();
}

// Every widget is parented to the dialog or to a group box, so Qt deletes them with the dialog.
// The object names let the tests find the controls.
void CNewBackupDialog::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);

  auto* names = new QGridLayout;
  names->setHorizontalSpacing(8);
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("nameEdit"));
  m_planName = new QLineEdit(this);
  m_planName->setObjectName(QStringLiteral("planNameEdit"));
  // Shown but not editable; click-only focus keeps Tab from stopping on it.
  m_planName->setReadOnly(true);
  m_planName->setFocusPolicy(Qt::ClickFocus);
  auto* nameLabel = new QLabel(QStringLiteral("Backup name:"), this);
  nameLabel->setBuddy(m_name);
  names->addWidget(nameLabel, 0, 0);
  names->addWidget(m_name, 0, 1);
  names->addWidget(new QLabel(QStringLiteral("Plan Name"), this), 0, 2);
  names->addWidget(m_planName, 0, 3);
  names->setColumnStretch(1, 3);
  names->setColumnStretch(3, 2);
  layout->addLayout(names);

  auto* folders = new QGroupBox(QStringLiteral("Folders to Backup"), this);
  auto* foldersLayout = new QGridLayout(folders);
  m_roots = new QListWidget(folders);
  m_roots->setObjectName(QStringLiteral("rootList"));
  m_roots->setMinimumHeight(72);
  m_roots->setMaximumHeight(96);
  auto* addRoot = SmallButton(QStringLiteral("+"), folders);
  addRoot->setToolTip(QStringLiteral("Add a folder to back up."));
  auto* removeRoot = SmallButton(QStringLiteral("-"), folders);
  removeRoot->setToolTip(QStringLiteral("Remove the selected folder."));
  m_recursive = new QCheckBox(QStringLiteral("Include subfolders"), folders);
  // The list spans rows 0 to 2 beside the + and - buttons; the subfolders box sits below, across
  // both columns.
  foldersLayout->addWidget(m_roots, 0, 0, 3, 1);
  foldersLayout->addWidget(addRoot, 0, 1);
  foldersLayout->addWidget(removeRoot, 1, 1);
  foldersLayout->addWidget(m_recursive, 3, 0, 1, 2);
  connect(addRoot, &QPushButton::clicked, this, &CNewBackupDialog::OnBrowseRoot);
  connect(removeRoot, &QPushButton::clicked, this, &CNewBackupDialog::RemoveSelectedRoot);
  layout->addWidget(folders);

  auto* files = new QGroupBox(QStringLiteral("Files"), this);
  auto* filesLayout = new QGridLayout(files);
  filesLayout->setHorizontalSpacing(6);
  m_includeMode = new QRadioButton(QStringLiteral("Include Files"), files);
  m_excludeMode = new QRadioButton(QStringLiteral("Exclude Files"), files);
  // The button group makes the two radios exclusive.
  auto* modes = new QButtonGroup(this);
  modes->addButton(m_includeMode, 0);
  modes->addButton(m_excludeMode, 1);
  // The lambda takes the member pointers by reference so that it assigns them. Index 0 of each
  // combo is the "Select" placeholder, so preset i sits at index i + 1, which the Add handlers
  // rely on. Include uses rows 0 and 1, exclude rows 2 and 3, and the hint row 4.
  auto makePresetRow = [&](int row, QRadioButton* radio, QComboBox*& combo, QLineEdit*& edit,
                           QPushButton*& add, QPushButton*& clear,
                           const std::vector<PatternPreset>& presets) {
    combo = new QComboBox(files);
    combo->addItem(QStringLiteral("Select"));
    for (const PatternPreset& preset : presets) combo->addItem(QString::fromUtf8(preset.name));
    edit = new QLineEdit(files);
    add = SmallButton(QStringLiteral("+"), files);
    add->setToolTip(QStringLiteral("Add the chosen preset's patterns."));
    clear = SmallButton(QStringLiteral("Clear"), files);
    filesLayout->addWidget(radio, row, 0);
    filesLayout->addWidget(combo, row, 1);
    filesLayout->addWidget(add, row, 2);
    filesLayout->addWidget(clear, row, 3);
    filesLayout->addWidget(edit, row + 1, 0, 1, 4);
  };
  makePresetRow(0, m_includeMode, m_includePresets, m_include, m_includeAdd, m_includeClear,
                IncludePresets());
  makePresetRow(2, m_excludeMode, m_excludePresets, m_exclude, m_excludeAdd, m_excludeClear,
                ExcludePresets());
  m_include->setObjectName(QStringLiteral("includeEdit"));
  m_exclude->setObjectName(QStringLiteral("excludeEdit"));
  filesLayout->addWidget(HintLabel(QStringLiteral("Separate with semi-colon: *.doc;*.bmp"), files),
                         4, 0, 1, 4);
  filesLayout->setColumnStretch(1, 1);
  // These are clicked, not toggled, signals, so the setChecked in ShowValues does not run
  // SetExcludeMode and overwrite the loaded patterns.
  connect(m_includeMode, &QRadioButton::clicked, this, [this] { SetExcludeMode(false); });
  connect(m_excludeMode, &QRadioButton::clicked, this, [this] { SetExcludeMode(true); });
  connect(m_includeAdd, &QPushButton::clicked, this, &CNewBackupDialog::AddIncludePreset);
  connect(m_excludeAdd, &QPushButton::clicked, this, &CNewBackupDialog::AddExcludePreset);
  connect(m_includeClear, &QPushButton::clicked, this, &CNewBackupDialog::ClearIncludePatterns);
  connect(m_excludeClear, &QPushButton::clicked, this, &CNewBackupDialog::ClearExcludePatterns);

  auto* sizeRow = new QHBoxLayout;
  m_skipLarge = new QCheckBox(QStringLiteral("Skip Large Files"), files);
  m_size = new QLineEdit(files);
  m_size->setObjectName(QStringLiteral("sizeEdit"));
  m_size->setMaximumWidth(90);
  sizeRow->addWidget(m_skipLarge);
  sizeRow->addWidget(m_size);
  sizeRow->addWidget(
      new QLabel(QStringLiteral("MB  (files larger than this are not backed up)"), files), 1);
  filesLayout->addLayout(sizeRow, 5, 0, 1, 4);
  // Keeps the size edit enabled only while the cap is on. ShowValues also sets it directly,
  // because setChecked with an unchanged value emits no toggled.
  connect(m_skipLarge, &QCheckBox::toggled, m_size, &QLineEdit::setEnabled);
  m_trustUnchanged = new QCheckBox(
      QStringLiteral("Trust unchanged files (read only files whose size or times changed)"), files);
  m_trustUnchanged->setObjectName(QStringLiteral("trustUnchangedCheck"));
  m_trustUnchanged->setToolTip(
      QStringLiteral("Snapshots take the stored copy of a file whose size, times and identity "
                     "are unchanged, without reading it. Every file is still read once a day."));
  filesLayout->addWidget(m_trustUnchanged, 6, 0, 1, 4);
  m_compress = new QCheckBox(QStringLiteral("Compress stored files"), files);
  m_compress->setObjectName(QStringLiteral("compressCheck"));
  m_compress->setToolTip(
      QStringLiteral("New content is stored compressed where that saves space; files that do "
                     "not shrink (photos, archives) are stored as they are. What is stored "
                     "already stays as it is."));
  filesLayout->addWidget(m_compress, 7, 0, 1, 4);
  layout->addWidget(files);

  // m_values.thinning is the rule the section starts from, and m_keep->Rule() is read back by
  // ReadControls.
  m_keep = new CKeepSection(m_values.thinning, m_services.keepPreview, this);
  layout->addWidget(m_keep);

  auto* target = new QGroupBox(QStringLiteral("Destination"), this);
  auto* targetLayout = new QGridLayout(target);
  m_destinationLabel = new QLabel(target);
  m_destination = new QLineEdit(target);
  m_destination->setObjectName(QStringLiteral("destinationEdit"));
  m_browse = SmallButton(QStringLiteral("..."), target);
  m_browse->setToolTip(QStringLiteral("Choose the folder the plan's folder is created in."));
  m_preview = new QLabel(target);
  m_preview->setObjectName(QStringLiteral("previewLabel"));
  m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_freeSpace = new QLabel(target);
  m_freeSpace->setObjectName(QStringLiteral("freeSpaceLabel"));
  m_freeSpace->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  targetLayout->addWidget(m_destinationLabel, 0, 0);
  targetLayout->addWidget(m_destination, 0, 1);
  targetLayout->addWidget(m_browse, 0, 2);
  targetLayout->addWidget(m_preview, 1, 1);
  targetLayout->addWidget(m_freeSpace, 1, 2);
  targetLayout->setColumnStretch(1, 1);
  connect(m_browse, &QPushButton::clicked, this, &CNewBackupDialog::OnBrowseDestination);
  layout->addWidget(target);

  layout->addWidget(HintLabel(
      QStringLiteral("Tip: Use one backup plan per project instead of a single plan for all."),
      this));

  auto* bottom = new QHBoxLayout;
  m_count = new QPushButton(QStringLiteral("Count Files"), this);
  m_count->setObjectName(QStringLiteral("countButton"));
  m_count->setAutoDefault(false);
  m_countStatus = new QLabel(this);
  m_countStatus->setObjectName(QStringLiteral("countLabel"));
  auto* help = SmallButton(QStringLiteral("?"), this);
  help->setToolTip(QStringLiteral("Help (F1)"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Where else the history is kept, in a dialog of its own: this one is as
  // tall as a small screen allows.
  m_offsiteButton = new QPushButton(QStringLiteral("Off-site Copy..."), this);
  m_offsiteButton->setObjectName(QStringLiteral("offsiteButton"));
  m_offsiteButton->setAutoDefault(false);
  // m_offsiteSetting is a working copy that the off-site dialog may change; it reaches m_values
  // only through ReadControls on OK. It must be set before UpdateOffsiteButton reads it.
  m_offsiteSetting = m_values.offsiteCopy;
  UpdateOffsiteButton();
  bottom->addWidget(m_count);
  bottom->addWidget(m_offsiteButton);
  bottom->addWidget(m_countStatus, 1);
  bottom->addWidget(help);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  connect(m_count, &QPushButton::clicked, this, &CNewBackupDialog::OnCountFiles);
  connect(m_offsiteButton, &QPushButton::clicked, this, &CNewBackupDialog::OnOffsiteCopy);
  connect(help, &QPushButton::clicked, this, &CNewBackupDialog::OnHelp);
  // accepted goes to the overridden accept, so the validation runs before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewBackupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNewBackupDialog::reject);

  // In Properties mode the plan name is fixed, so typing a name changes nothing.
  connect(m_name, &QLineEdit::textChanged, this, [this] {
    if (!m_editing) UpdatePlanName();
  });
  // Plan name and free space are recomputed when editing finishes (Enter or focus leaving), not on
  // each keystroke.
  connect(m_destination, &QLineEdit::editingFinished, this, [this] {
    UpdatePlanName();
    UpdateFreeSpace();
  });
  setMinimumWidth(560);
}

// In Properties mode the destination, its browse button and the mode radios are locked and the
// plan-folder preview is hidden. The plan name comes from the values there, because UpdatePlanName
// returns early in that mode.
void CNewBackupDialog::ShowValues() {
  m_name->setText(Q(m_values.name));
  m_roots->clear();
  for (const std::string& root : m_values.roots) m_roots->addItem(Q(root));
  // Selecting the first root gives the - button a target straight away.
  if (m_roots->count() > 0) m_roots->setCurrentRow(0);
  m_recursive->setChecked(m_values.recursive);
  m_include->setText(Q(m_values.includePatterns));
  m_exclude->setText(Q(m_values.excludePatterns));
  (m_values.excludeMode ? m_excludeMode : m_includeMode)->setChecked(true);
  m_skipLarge->setChecked(m_values.skipLargeFiles);
  m_size->setText(Q(m_values.sizeText));
  m_size->setEnabled(m_values.skipLargeFiles);
  m_trustUnchanged->setChecked(m_values.trustUnchangedFiles);
  m_compress->setChecked(m_values.compressObjects);
  m_destination->setText(Q(m_values.destination));
  m_destinationLabel->setText(m_editing ? QStringLiteral("Backup Path")
                                        : QStringLiteral("Backup Root Folder"));
  if (m_editing) {
    m_destination->setEnabled(false);
    m_browse->setEnabled(false);
    m_includeMode->setEnabled(false);
    m_excludeMode->setEnabled(false);
    m_preview->hide();
    m_planName->setText(Q(m_values.planName));
  }
  UpdateModeEnabling();
  UpdatePlanName();
  UpdateFreeSpace();
}

// Stores the derived names in m_values as well as showing them; ReadControls derives them again
// from the same inputs on OK.
void CNewBackupDialog::UpdatePlanName() {
  if (m_editing) return;
  const PlanFolderNames names =
      DerivePlanFolder(S(m_name->text()), TrimWhitespace(S(m_destination->text())), true);
  m_values.planName = names.planName;
  m_values.preview = names.preview;
  m_planName->setText(Q(names.planName));
  m_preview->setText(QStringLiteral("Plan folder: ") + Q(names.preview));
}

// The destination is trimmed before its free space is looked up.
void CNewBackupDialog::UpdateFreeSpace() {
  m_freeSpace->setText(Q(FreeSpaceText(FreeBytesFor(TrimWhitespace(S(m_destination->text()))))));
}

// For a new plan in exclude mode, the include edit, its combo, + and Clear are disabled and the
// exclude group is enabled; in Properties mode both groups stay enabled.
void CNewBackupDialog::UpdateModeEnabling() {
  // Properties mode edits both lists; a new plan uses one or the other.
  const bool exclude = m_excludeMode->isChecked();
  const bool includeOn = m_editing || !exclude;
  const bool excludeOn = m_editing || exclude;
  for (QWidget* widget :
       {static_cast<QWidget*>(m_include), static_cast<QWidget*>(m_includePresets),
        static_cast<QWidget*>(m_includeAdd), static_cast<QWidget*>(m_includeClear)}) {
    widget->setEnabled(includeOn);
  }
  for (QWidget* widget :
       {static_cast<QWidget*>(m_exclude), static_cast<QWidget*>(m_excludePresets),
        static_cast<QWidget*>(m_excludeAdd), static_cast<QWidget*>(m_excludeClear)}) {
    widget->setEnabled(excludeOn);
  }
}

// The radio is checked first so that UpdateModeEnabling reads the new mode. For a new plan,
// exclude mode resets the include list to "*.*", so everything except the exclusions is taken.
// Include mode empties the exclude list and puts "*.*" back if the cleaned include list is empty.
// In Properties mode the texts are left as they are.
void CNewBackupDialog::SetExcludeMode(bool exclude) {
  (exclude ? m_excludeMode : m_includeMode)->setChecked(true);
  if (!m_editing) {
    if (exclude) {
      m_include->setText(QStringLiteral("*.*"));
    } else {
      m_exclude->clear();
      if (CleanPatternList(S(m_include->text())).empty()) m_include->setText(QStringLiteral("*.*"));
    }
  }
  UpdateModeEnabling();
}

// Index 0 is "Select" and -1 means no selection, so both are ignored; index 2 adds
// IncludePresets()[1].
void CNewBackupDialog::AddIncludePreset() {
  const int chosen = m_includePresets->currentIndex();
  if (chosen <= 0) return;
  m_include->setText(
      Q(MergePresetPatterns(S(m_include->text()), IncludePresets()[chosen - 1].patterns)));
}

void CNewBackupDialog::AddExcludePreset() {
  const int chosen = m_excludePresets->currentIndex();
  if (chosen <= 0) return;
  m_exclude->setText(
      Q(MergePresetPatterns(S(m_exclude->text()), ExcludePresets()[chosen - 1].patterns)));
}

// The include list is reset to "*.*" rather than emptied.
void CNewBackupDialog::ClearIncludePatterns() {
  m_include->setText(QStringLiteral("*.*"));
}

void CNewBackupDialog::ClearExcludePatterns() {
  m_exclude->clear();
}

// Blank paths are ignored, and so are duplicates, compared case-insensitively ("C:\Src" and
// "c:\src" count as one). The first row, not the new one, is selected afterwards.
void CNewBackupDialog::AddRoot(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return;
  for (int i = 0; i < m_roots->count(); ++i) {
    if (m_roots->item(i)->text().compare(trimmed, Qt::CaseInsensitive) == 0) return;
  }
  m_roots->addItem(trimmed);
  m_roots->setCurrentRow(0);
}

// With no selection currentRow is -1, takeItem returns null, and deleting null does nothing.
void CNewBackupDialog::RemoveSelectedRoot() {
  delete m_roots->takeItem(m_roots->currentRow());
}

// The picker starts at the last root listed, or at the picker's default when the list is empty.
void CNewBackupDialog::OnBrowseRoot() {
  const QString start =
      m_roots->count() > 0 ? m_roots->item(m_roots->count() - 1)->text() : QString();
  if (const std::optional<QString> chosen =
          m_services.pickFolder(QStringLiteral("Choose Watched Root Folder"), start)) {
    AddRoot(*chosen);
  }
}

// setText emits no editingFinished, so the plan name and free space are refreshed here.
void CNewBackupDialog::OnBrowseDestination() {
  if (const std::optional<QString> chosen = m_services.pickFolder(
          QStringLiteral("Choose Backup Destination Folder"), m_destination->text())) {
    m_destination->setText(*chosen);
    UpdatePlanName();
    UpdateFreeSpace();
  }
}

// Does nothing when no help service was given.
void CNewBackupDialog::OnHelp() {
  if (m_services.showHelp) m_services.showHelp("new_backup");
}

// F1 opens the help; other keys reach QDialog, which handles Escape and Enter.
void CNewBackupDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

// values is expected to be a copy of m_values, so fields not read here, such as sizeLimitBytes,
// keep their old contents. Names are derived only for a new plan. Both lists are cleaned before
// the mode rules run. The checks run in a fixed order and the first failure is returned; the name
// is required only when checkPatterns is set.
std::string CNewBackupDialog::ReadControls(NewBackupValues& values, bool bothModes,
                                           bool checkPatterns) const {
  values.name = TrimWhitespace(S(m_name->text()));
  values.destination = TrimWhitespace(S(m_destination->text()));
  values.roots.clear();
  for (int i = 0; i < m_roots->count(); ++i) values.roots.push_back(S(m_roots->item(i)->text()));
  values.recursive = m_recursive->isChecked();
  values.excludeMode = m_excludeMode->isChecked();
  values.skipLargeFiles = m_skipLarge->isChecked();
  values.sizeText = S(m_size->text());
  values.trustUnchangedFiles = m_trustUnchanged->isChecked();
  values.compressObjects = m_compress->isChecked();
  values.thinning = m_keep->Rule();
  values.offsiteCopy = m_offsiteSetting;
  if (!m_editing) {
    const PlanFolderNames names = DerivePlanFolder(values.name, values.destination, true);
    values.planName = names.planName;
    values.preview = names.preview;
  }
  values.includePatterns = CleanPatternList(S(m_include->text()));
  values.excludePatterns = CleanPatternList(S(m_exclude->text()));
  // Properties' OK leaves both lists as typed, while Count Files sets bothModes so that the count
  // uses only the list of the mode currently checked.
  const bool applyModeRules = !m_editing || bothModes;
  if (applyModeRules) {
    if (values.excludeMode) {
      values.includePatterns = "*.*";
    } else {
      values.excludePatterns.clear();
      if (values.includePatterns.empty()) values.includePatterns = "*.*";
    }
  }
  if (checkPatterns && values.name.empty()) return "Backup name is required.";
  if (values.destination.empty()) return "Destination path is required.";
  if (values.roots.empty()) return "At least one watched folder is required.";
  if (applyModeRules && values.excludeMode && values.excludePatterns.empty()) {
    return "Exclude patterns are required when Exclude Only is selected.";
  }
  if (checkPatterns && applyModeRules && !values.excludeMode && values.includePatterns.empty()) {
    return "Include patterns are required. Use *.* to include everything.";
  }
  return {};
}

// The dialog stays open on any problem. sizeLimitBytes is reset to 0 and parsed only when the cap
// is on; a parse error focuses the size edit.
void CNewBackupDialog::accept() {
  NewBackupValues values = m_values;
  const std::string problem = ReadControls(values, false, true);
  if (!problem.empty()) {
    m_services.warn(Q(problem));
    return;
  }
  values.sizeLimitBytes = 0;
  if (values.skipLargeFiles) {
    std::string error;
    if (!ParseSize(values.sizeText, values.sizeLimitBytes, error)) {
      m_services.warn(Q(error));
      m_size->setFocus();
      return;
    }
  }
  // 6 GiB, that is 6,442,450,944 bytes.
  constexpr uint64_t kLowFreeSpace = 6ULL * 1024 * 1024 * 1024;
  const uint64_t free = FreeBytesFor(values.destination);
  // A reported free space of 0 gets no question; 2 GiB free asks, and No keeps the dialog open.
  if (free >= 1 && free < kLowFreeSpace) {
    const std::string amount = FreeSpaceText(free).substr(6);  // without "Free: "
    const QString question =
        QStringLiteral(
            "The destination drive only has %1.\n\nSnapshots can fill that quickly. "
            "The initial baseline alone often runs into multiple GB. Continue anyway?")
            .arg(Q(amount));
    if (!m_services.askWarningYesNo(question)) return;
  }
  // OK does not wait for a count still running.
  StopCount();
  // m_values changes only here, so after Cancel Values() still holds the starting values.
  m_values = std::move(values);
  QDialog::accept();
}

// Cancel also stops a running count, so its reports go stale.
void CNewBackupDialog::reject() {
  StopCount();
  QDialog::reject();
}

// --- Off-site copy ----------------------------------------------------------

void CNewBackupDialog::OnOffsiteCopy() {
  // The off-site dialog is modal and starts from the working copy; Cancel leaves that copy as it
  // was.
  COffsiteDialog dialog(m_offsiteSetting, m_services.countQueue, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_offsiteSetting = dialog.Section()->Setting();
  UpdateOffsiteButton();
}

// The tooltip names the chosen location, or invites the user to set a copy up when there is none.
void CNewBackupDialog::UpdateOffsiteButton() {
  m_offsiteButton->setToolTip(
      m_offsiteSetting
          ? QStringLiteral("Copied to %1").arg(QString::fromStdString(m_offsiteSetting->location))
          : QStringLiteral(
                "Keep a copy of the history elsewhere: a NAS, a bucket, a cloud drive."));
}

// --- Count Files -----------------------------------------------------------

void CNewBackupDialog::OnCountFiles() {
  // A second press stops the running count and clears the busy status. Otherwise the controls are
  // read with the mode rules applied but no name required, so a count works before the plan is
  // named.
  if (IsCounting()) {
    StopCount();
    m_countStatus->setText(QStringLiteral("Count stopped."));
    if (m_services.setStatus) m_services.setStatus(false, {});
    return;
  }
  NewBackupValues values = m_values;
  const std::string problem = ReadControls(values, true, false);
  if (!problem.empty()) {
    m_services.warn(Q(problem));
    return;
  }
  BackupDefinition preview;
  preview.name = values.name.empty() ? "Preview" : values.name;
  // In Properties mode the destination field already holds the plan's repository path; for a new
  // plan the path is built from the destination and the plan name.
  const std::string repository =
      m_editing ? values.destination : DefaultRepositoryPath(values.destination, values.planName);
  preview.repositoryPath = repository;
  preview.definitionPath = DefinitionPathFor(repository, values.planName);
  preview.includePatterns = values.includePatterns;
  preview.excludePatterns = values.excludePatterns;
  preview.watchedRoots = BuildWatchedRoots(values.roots, values.recursive);
  int64_t limit = 0;
  std::string ignored;
  // A size text that does not parse just leaves the cap off for the count; only OK reports that
  // error.
  if (values.skipLargeFiles && ParseSize(values.sizeText, limit, ignored)) {
    preview.skipLargeFilesEnabled = true;
    preview.skipLargeFilesThresholdBytes = limit;
  }

  if (m_services.setStatus) m_services.setStatus(true, "Counting matching files...");
  if (m_services.log) m_services.log(LogLevel::Info, "Count files preview started.");
  // Each count gets a new number, and its reports carry that number back to HandleCountReport.
  const int32_t request = ++m_countRequest;
  m_count->setText(QStringLiteral("Stop Counting"));
  m_countStatus->setText(QStringLiteral("Counting matching files..."));
  m_countCancel =
      m_services.countQueue->Push([preview, request, sink = m_sink](const CancelFlag& cancel) {
        RunFileCount(preview, request, cancel, sink.get());
      });
}

// Does nothing when no count runs. Bumping the number drops reports already queued: stopping count
// 3 makes m_countRequest 4, so a late report numbered 3 is ignored.
void CNewBackupDialog::StopCount() {
  if (!m_countCancel) return;
  m_countCancel->Set();
  m_countCancel.reset();
  ++m_countRequest;  // whatever is still on its way is stale
  FinishCountUi();
}

// Only the button text is reset; each caller sets the status label itself.
void CNewBackupDialog::FinishCountUi() {
  m_count->setText(QStringLiteral("Count Files"));
}

// This dialog's sink is handed only to the count task, so its payloads are read as
// FileCountReports. The event is consumed even when it has no payload.
bool CNewBackupDialog::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (result->Payload() != nullptr) {
      HandleCountReport(static_cast<const FileCountReport&>(*result->Payload()));
    }
    return true;
  }
  return QDialog::event(event);
}

// Reports that are stale, or arrive when no count runs, are dropped. Progress reports update the
// label only. A finished report ends the count first, then shows either the error or the totals.
// With an English locale, 1234 files, 56 folders and 2 skipped read "1,234 file(s) in 56
// folder(s), 2 skipped".
void CNewBackupDialog::HandleCountReport(const FileCountReport& report) {
  if (report.requestNumber != m_countRequest || !m_countCancel) return;
  const QLocale locale;
  if (!report.finished) {
    m_countStatus->setText(QStringLiteral("Counting... %1 file(s) in %2 folder(s)")
                               .arg(locale.toString(report.counts.files))
                               .arg(locale.toString(report.counts.directories)));
    return;
  }
  m_countCancel.reset();
  FinishCountUi();
  if (!report.succeeded) {
    m_countStatus->clear();
    if (m_services.setStatus) m_services.setStatus(false, {});
    if (m_services.log) m_services.log(LogLevel::Error, report.error);
    m_services.showError(Q(report.error));
    return;
  }
  // The longer summary goes to the log; the label gets the shorter localized form built below.
  std::string summary = FormatText("This backup will include %d file(s) across %d folder(s).",
                                   report.counts.files, report.counts.directories);
  if (report.counts.skipped > 0) {
    summary += FormatText("\n\n%d currently unavailable file(s) were skipped during the preview.",
                          report.counts.skipped);
  }
  if (m_services.log) m_services.log(LogLevel::Info, summary);
  if (m_services.setStatus) m_services.setStatus(false, "Count files preview finished.");
  if (m_services.log) m_services.log(LogLevel::Success, "Count files preview finished.");
  QString shown = QStringLiteral("%1 file(s) in %2 folder(s)")
                      .arg(locale.toString(report.counts.files))
                      .arg(locale.toString(report.counts.directories));
  if (report.counts.skipped > 0) {
    shown += QStringLiteral(", %1 skipped").arg(locale.toString(report.counts.skipped));
  }
  m_countStatus->setText(shown);
}

}  // namespace razirov
