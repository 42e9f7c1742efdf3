#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

// Commands (plugin "dialog"):
//   open {options: {multiple, directory, filters: [{name, extensions}], title, defaultPath}}
//        -> null when cancelled, a path, or a list of paths when `multiple`
//   save {options: {defaultPath, filters, title}} -> the chosen path, or null
//   message {message, title?, kind?: "info"|"warning"|"error", okLabel?} (or the same inside `options`) -> null
// Filters match extensions in any letter case. Test builds only: when the
// environment names a file in AMBREL_TEST_DIALOG_ANSWERS, its JSON object
// {"open": ..., "save": ...} answers instead of a dialog.
Plugin makeDialogPlugin(AppContext& app);

}  // namespace ambrel::plugins
