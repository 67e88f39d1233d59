/*
 * Builds a demonstration repository that comes out the same on every run. It writes two small
 * source trees and a JSON plan definition for each, then replays edit sessions on them and takes a
 * snapshot after each session, with the snapshot time put in an environment variable for that call
 * only. A seeded generator decides which days are skipped, how many sessions a day has and which
 * files change. MakeDemoRepository drives all of it, and the dice must be rolled in the same order
 * each time for the output to repeat. The helpers only write or append files, or take one
 * snapshot.
 */
#include "tour_demo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/snapshot_creation.h"
#include "repository/backup_definition.h"

namespace razirov::tour {

namespace {

namespace fs = std::filesystem;

// A small deterministic generator: the same demo on every run.
class Dice {
 public:
  // Advances a 64-bit linear congruential state, which wraps by unsigned overflow. It then takes
  // the bits from 33 upward modulo sides, giving 0 to sides-1. sides must be positive.
  int Roll(int sides) {
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((m_state >> 33) % static_cast<unsigned>(sides));
  }

 private:
  unsigned long long m_state = 20261213;
};

// Creates missing parent folders and truncates any existing file, so a rerun into the same folder
// starts again from the fixed text.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Creates no folders. Every file appended to here was first written by MakeWebsite or MakeSandbox.
void AppendText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Builds `functions` small C functions. For example, name "cart" with i = 1 gives "int
// cart_step_1(int value) { return value * 3 + 1; }".
std::string SourceFile(const std::string& name, int functions) {
  std::string text = "// " + name + "\n#include <stdio.h>\n\n";
  for (int i = 0; i < functions; ++i) {
    text += "int " + name + "_step_" + std::to_string(i) + "(int value) {\n  return value * " +
            std::to_string(i + 2) + " + " + std::to_string(i) + ";\n}\n\n";
  }
  return text;
}

void MakeWebsite(const fs::path& root) {
  WriteText(root / "index.html",
            "<!doctype html>\n<title>Harbour Books</title>\n<h1>Welcome</h1>\n");
  WriteText(root / "about.html",
            "<!doctype html>\n<title>About</title>\n<p>A small bookshop.</p>\n");
  WriteText(root / "contact.html", "<!doctype html>\n<title>Contact</title>\n");
  WriteText(root / "css/site.css", "body { font-family: sans-serif; margin: 2em; }\n");
  WriteText(root / "css/print.css", "@media print { nav { display: none; } }\n");
  WriteText(root / "js/app.js", "document.addEventListener('DOMContentLoaded', () => {});\n");
  WriteText(root / "js/search.js", "export function search(term) { return []; }\n");
  WriteText(root / "docs/README.md", "# Harbour Books web site\n\nStatic pages and scripts.\n");
  WriteText(root / "docs/CHANGES.md", "# Changes\n");
  for (const char* name : {"catalog", "cart", "checkout", "inventory", "shipping", "reviews"}) {
    WriteText(root / "src" / (std::string(name) + ".c"), SourceFile(name, 6));
    WriteText(root / "src" / (std::string(name) + ".h"),
              "int " + std::string(name) + "_step_0(int);\n");
  }
  // This name ends in .tmp and lies under build, matching both entries of the Website plan's
  // exclude list.
  WriteText(root / "build/site.tmp", "scratch\n");
}

void MakeSandbox(const fs::path& root) {
  WriteText(root / "README.md", "# Route planner\n\nAn experiment, written with an assistant.\n");
  WriteText(root / "planner/graph.py",
            "class Graph:\n    def __init__(self):\n        self.edges = {}\n");
  WriteText(root / "planner/search.py", "def shortest(graph, a, b):\n    return []\n");
  WriteText(root / "tests/test_search.py", "def test_empty():\n    assert True\n");
}

std::string Definition(const std::string& name, const fs::path& source,
                       const std::string& exclude) {
  return "{\n  \"name\": \"" + name + "\",\n  \"excludePatterns\": \"" + exclude +
         "\",\n  \"watchedRoots\": [{\"id\": \"root-01\", \"displayName\": \"" +
         source.filename().string() + "\", \"path\": \"" + source.string() +
         "\", \"recursive\": true}]\n}\n";
}

// Splits minuteOfDay into hours and minutes, so 8 * 60 = 480 gives "08:00". The day is
// zero-padded, and the year and month are fixed in the format.
std::string TimeText(int day, int minuteOfDay) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-11-%02dT%02d:%02d:00.000Z", day, minuteOfDay / 60,
                minuteOfDay % 60);
  return text;
}

bool Snapshot(const std::string& definitionPath, const std::string& label, const std::string& time,
              std::string& error) {
  BackupDefinition definition;
  // The definition is reloaded from its file for every snapshot.
  if (!LoadDefinition(definitionPath, definition, error)) return false;
  // The variable is set just before CreateSnapshot and removed right after, whether the snapshot
  // succeeded or not. This keeps it from leaking into later calls.
  setenv("RAZIROV_SNAPSHOT_TIME_UTC", time.c_str(), 1);
  SnapshotResult result;
  const bool ok = CreateSnapshot(definition, label, result, error);
  unsetenv("RAZIROV_SNAPSHOT_TIME_UTC");
  return ok;
}

// One working session's worth of edits to the web site.
void EditWebsite(const fs::path& root, int session, Dice& dice) {
  const char* sources[] = {"catalog", "cart", "checkout", "inventory", "shipping", "reviews"};
  // Each session appends one to four functions.
  const int edits = 1 + dice.Roll(4);
  for (int i = 0; i < edits; ++i) {
    const std::string name = sources[dice.Roll(6)];
    AppendText(root / "src" / (name + ".c"), "int " + name + "_fix_" + std::to_string(session) +
                                                 "_" + std::to_string(i) + "(void) { return " +
                                                 std::to_string(session) + "; }\n");
  }
  // Roll(6) gives 0 to 5. Cases 4 and 5 both fall to default, so a CHANGES.md line is twice as
  // likely as each other edit.
  switch (dice.Roll(6)) {
    case 0:
      AppendText(root / "css/site.css",
                 "h" + std::to_string(1 + dice.Roll(3)) + " { color: #234; }\n");
      break;
    case 1:
      AppendText(root / "index.html", "<p>News " + std::to_string(session) + "</p>\n");
      break;
    case 2:
      WriteText(root / "docs" / ("note-" + std::to_string(session) + ".md"), "# Note\n\nDraft.\n");
      break;
    case 3: {
      // Removes the note that case 2 may have written three sessions earlier, which puts deletions
      // into the history. If that note was never written, nothing happens.
      const fs::path notes = root / "docs" / ("note-" + std::to_string(session - 3) + ".md");
      if (fs::exists(notes)) fs::remove(notes);
      break;
    }
    default:
      AppendText(root / "docs/CHANGES.md", "- change " + std::to_string(session) + "\n");
      break;
  }
}

}  // namespace

bool MakeDemoRepository(const std::string& folder, DemoPlans& plans, std::string& error) {
  const fs::path base(folder);
  std::error_code failure;
  fs::create_directories(base / "Backups", failure);
  if (failure) {
    error = "Cannot create '" + folder + "': " + failure.message();
    return false;
  }
  const fs::path website = base / "Projects" / "harbour-books";
  const fs::path sandbox = base / "Projects" / "route-planner";
  MakeWebsite(website);
  MakeSandbox(sandbox);
  plans.website = (base / "Backups/Website/Website.vav.json").string();
  plans.sandbox = (base / "Backups/Route Planner/Route Planner.vav.json").string();
  // The C++ literal puts "build\\*" into the text, and JSON reads that as a single backslash
  // before the star.
  WriteText(plans.website, Definition("Website", website, "*.tmp;build\\\\*"));
  WriteText(plans.sandbox, Definition("Route Planner", sandbox, "__pycache__\\\\*;*.pyc"));

  Dice dice;
  // Sixteen labels indexed by session % 16. Session 3 gets "before the cart rewrite", session 16
  // wraps to index 0, and session 19 reuses index 3.
  const char* labels[] = {"",
                          "",
                          "",
                          "before the cart rewrite",
                          "",
                          "",
                          "release 1.4",
                          "",
                          "",
                          "",
                          "new catalog layout",
                          "",
                          "",
                          "",
                          "",
                          "before assistant session"};
  // The baseline is taken on day 1 at 08:00, before any edit.
  if (!Snapshot(plans.website, "first baseline", TimeText(1, 8 * 60), error)) return false;
  int session = 1;
  for (int day = 2; day <= 24; ++day) {
    // About one day in five (Roll(5) == 0) has no sessions.
    if (dice.Roll(5) == 0) continue;  // a day off
    const int sessions = 1 + dice.Roll(3);
    // session keeps counting across days, so every session from 1 upward gets its own edit text,
    // label and snapshot.
    for (int s = 0; s < sessions; ++s, ++session) {
      EditWebsite(website, session, dice);
      // Sessions start 170 minutes apart from 08:00, plus 0 to 89 minutes. For example, s = 2 with
      // a roll of 40 gives 480 + 340 + 40 = 860, which is 14:20.
      const int minute = 8 * 60 + s * 170 + dice.Roll(90);
      const std::string label = labels[static_cast<size_t>(session) % std::size(labels)];
      if (!Snapshot(plans.website, label, TimeText(day, minute), error)) return false;
    }
  }

  // The sandbox baseline is taken on day 20 at 09:00, before its seven bursts.
  if (!Snapshot(plans.sandbox, "", TimeText(20, 9 * 60), error)) return false;
  for (int burst = 1; burst <= 7; ++burst) {
    AppendText(sandbox / "planner/search.py",
               "\ndef helper_" + std::to_string(burst) + "(graph):\n    return len(graph.edges)\n");
    // Only bursts 2, 4 and 6 also add a test.
    if (burst % 2 == 0) {
      AppendText(sandbox / "tests/test_search.py",
                 "\ndef test_helper_" + std::to_string(burst) + "():\n    assert True\n");
    }
    // burst / 3 moves the day: bursts 1 and 2 fall on day 20, 3 to 5 on day 21, and 6 and 7 on day
    // 22. The minute is 600 + 47 * burst, so burst 7 lands at 929, which is 15:29.
    if (!Snapshot(plans.sandbox, "", TimeText(20 + burst / 3, 10 * 60 + burst * 47), error)) {
      return false;
    }
  }
  return true;
}

}  // namespace razirov::tour
