#pragma once

#include <string>

#include "repository/backup_definition.h"

namespace razirov {

// A repository belongs to one plan: the one whose id its definition backup
// holds. Two plans in one folder would otherwise share one history, each
// seeing the other's files as deleted and restoring them over its own.

// The id of the plan the repository at `repositoryPath` belongs to; empty
// when it has no definition backup, or one without an id (a new repository,
// or one made from a definition written by hand without an id).
std::string RepositoryOwnerPlanId(const std::string& repositoryPath);

// The id a definition that holds none is known by: its repository owner's,
// when the owner has the same plan name (the same plan's file written again
// without its id, as scripts that write definitions do); empty otherwise.
std::string OwnerPlanIdForUnnamedDefinition(const std::string& repositoryPath,
                                            const std::string& planName);

// False, with a message saying what to do, when the repository of
// `definition` belongs to another plan.
bool CheckRepositoryOwner(const BackupDefinition& definition, std::string& error);

// The plan id a new snapshot of `definition` records: the plan's id when its
// repository knows the plan as its owner, else empty. An id the definition
// file does not hold changes with every load; recorded, it would make the
// plan's own snapshots look like another plan's.
std::string RecordedPlanId(const BackupDefinition& definition);

}  // namespace razirov
