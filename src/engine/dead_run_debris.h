#pragma once

#include "repository/backup_definition.h"

namespace razirov {

// Removes what runs killed part-way left in the repository: snapshot folders
// being published or removed, empty snapshot folders, temporary objects, and
// the temporary copies of files written by replacement (definition, listing
// cache) whose writer has ended. Only under the repository lock, when no other
// run can be writing; every run that writes the repository calls it first.
void RemoveDeadRunDebris(const BackupDefinition& definition);

}  // namespace razirov
