#pragma once
// What an AT-SPI role is called where the desktop scripts used UI Automation's words: the
// control type of each role, and the class name an element without one takes from its role.
#include <optional>
#include <string>

typedef struct _AtspiAccessible AtspiAccessible;

namespace kelvarin::desktop {

//! The control type's short name ("Button", "Pane", ...) of an AtspiRole; "Custom" for the rest.
const char* control_type_of_role(int role);

//! The class an element without a class attribute takes: its role's name. Nothing without a role.
std::optional<std::string> class_from_role(AtspiAccessible* acc, const std::optional<int>& role);

}  // namespace kelvarin::desktop
