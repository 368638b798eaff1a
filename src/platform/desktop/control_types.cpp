/*
 * Turns AT-SPI roles into the two texts that describe an element's kind: a UI Automation control
 * type and a class name. The control type comes from a fixed table that folds many roles into one
 * name, while the class name keeps them apart: a toggle button is a "Button" by type and "toggle
 * button" by class. Only the class name may need a question to the application, and only for a
 * role the library cannot name.
 */
#include "platform/desktop/control_types.h"

#include <atspi/atspi.h>

#include "platform/desktop/g_error_guard.h"

namespace kelvarin::desktop {

// Returns string literals, so the result is never null and must not be freed. A role may stand
// under one case only; the compiler rejects a second.
const char* control_type_of_role(int role) {
  switch (static_cast<AtspiRole>(role)) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return "Button";
    case ATSPI_ROLE_CHECK_BOX:
      return "CheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
      return "RadioButton";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    // A password field gets the same type as plain text, so this name alone does not tell them
    // apart.
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_TERMINAL:
      return "Edit";
    case ATSPI_ROLE_COMBO_BOX:
      return "ComboBox";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST:
      return "List";
    case ATSPI_ROLE_LIST_ITEM:
      return "ListItem";
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
      return "Menu";
    case ATSPI_ROLE_MENU_BAR:
      return "MenuBar";
    case ATSPI_ROLE_MENU_ITEM:
    // Checkable menu entries stay menu items; they do not become "CheckBox" or "RadioButton".
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return "MenuItem";
    case ATSPI_ROLE_PAGE_TAB:
      return "TabItem";
    // The list that holds the tabs is "Tab"; a single tab in it is "TabItem".
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return "Tab";
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return "Tree";
    case ATSPI_ROLE_TREE_ITEM:
      return "TreeItem";
    case ATSPI_ROLE_LINK:
      return "Hyperlink";
    // Dialogs and choosers count as windows, but an internal frame does not: it is a "Pane" below.
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return "Window";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return "Text";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION:
      return "Image";
    case ATSPI_ROLE_SCROLL_BAR:
      return "ScrollBar";
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return "Slider";
    case ATSPI_ROLE_SPIN_BUTTON:
      return "Spinner";
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return "ProgressBar";
    case ATSPI_ROLE_TOOL_BAR:
      return "ToolBar";
    case ATSPI_ROLE_STATUS_BAR:
      return "StatusBar";
    case ATSPI_ROLE_TABLE:
      return "Table";
    case ATSPI_ROLE_TABLE_CELL:
    // A row and the cells inside it share this type, so items of this type can be nested.
    case ATSPI_ROLE_TABLE_ROW:
      return "DataItem";
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
      return "HeaderItem";
    case ATSPI_ROLE_HEADER:
      return "Header";
    case ATSPI_ROLE_SEPARATOR:
      return "Separator";
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
      return "Document";
    case ATSPI_ROLE_TOOL_TIP:
      return "ToolTip";
    case ATSPI_ROLE_TITLE_BAR:
      return "TitleBar";
    case ATSPI_ROLE_CALENDAR:
      return "Calendar";
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_BLOCK_QUOTE:
      return "Group";
    // Layout containers, together with the desktop and the applications. "Pane" therefore cannot
    // identify the desktop, and `descendants` tests the role itself.
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_DIRECTORY_PANE:
    case ATSPI_ROLE_DESKTOP_FRAME:
    case ATSPI_ROLE_APPLICATION:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_PAGE:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_CANVAS:
      return "Pane";
    // Also takes role numbers that the enum does not list, so an unfamiliar role still gets a
    // valid type.
    default:
      return "Custom";
  }
}

// The library's own text for the role: no second question goes to the application.
std::optional<std::string> class_from_role(AtspiAccessible* acc, const std::optional<int>& role) {
  // Without a role there is nothing to name, and the application is not asked.
  if (!role) return std::nullopt;
  // The library returns an allocated string, so it is copied before it is freed.
  if (gchar* s = atspi_role_get_name(static_cast<AtspiRole>(*role))) {
    std::string out = s;
    g_free(s);
    return out;
  }
  // A role the library does not know by number: the application names it.
  GErrorGuard err;
  // This call goes to the application and can fail, so the error guard is passed on with the text.
  return owned_text(atspi_accessible_get_role_name(acc, err.out()), err);
}

}  // namespace kelvarin::desktop
