// The dialogs folder's part of the state record (DialogsPart, ResourcesPart: State().dialogs,
// State().resources), for process/layer.h. The resources' form and reader are in
// resource_format.h; the running dialog's record and the dialog files' seams in dialog.h.
#pragma once

#include <vector>

#include "dialogs/resource_format.h"

namespace layer {

// State().dialogs: dialog_create.cpp
struct DialogsPart {
  bool classesRegistered = false;
};

// State().resources: resources.cpp
struct ResourcesPart {
  bool read = false;
  std::vector<Resource> table;  // the program module's entries, pointing into their data
};

}  // namespace layer
