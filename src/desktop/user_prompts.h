#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace razirov {

// The questions and message boxes the program puts to the user. The desktop
// program shows real dialogs; tests answer them without a person.
class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // A message box with an error, information or question icon.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  virtual void ShowInformation(QWidget* parent, const QString& text) = 0;
  // Yes/No with No as the default; true only for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
  // A warning box, and Yes/No with a warning icon (No the default) for
  // questions whose Yes changes the user's files.
  virtual void ShowWarning(QWidget* parent, const QString& text) { ShowInformation(parent, text); }
  virtual bool AskYesNoWarning(QWidget* parent, const QString& text) {
    return AskYesNo(parent, text);
  }
  // A folder chosen in a folder picker with `title`; nothing when cancelled.
  virtual std::optional<QString> AskFolder(QWidget* /*parent*/, const QString& /*title*/) {
    return std::nullopt;
  }

  // The snapshot label dialog, preset with `label`; nothing when cancelled.
  // The answer is trimmed.
  virtual std::optional<QString> AskSnapshotLabel(QWidget* parent, const QString& label) = 0;
  // The same dialog captioned "Rename Snapshot" with a "Rename" button,
  // naming the snapshot (`snapshotName`) and saying what an empty label does.
  virtual std::optional<QString> AskRenameLabel(QWidget* parent, const QString& label,
                                                const QString& snapshotName) {
    (void)snapshotName;
    return AskSnapshotLabel(parent, label);
  }

  // The import dialog: a definition file chosen in `startFolder`; nothing when cancelled.
  virtual std::optional<QString> AskDefinitionToImport(QWidget* parent,
                                                       const QString& startFolder) = 0;
};

// The real dialogs.
class DialogPrompts final : public UserPrompts {
 public:
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowInformation(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& text) override;
  bool AskYesNoWarning(QWidget* parent, const QString& text) override;
  std::optional<QString> AskFolder(QWidget* parent, const QString& title) override;
  std::optional<QString> AskSnapshotLabel(QWidget* parent, const QString& label) override;
  std::optional<QString> AskRenameLabel(QWidget* parent, const QString& label,
                                        const QString& snapshotName) override;
  std::optional<QString> AskDefinitionToImport(QWidget* parent,
                                               const QString& startFolder) override;
};

}  // namespace razirov
