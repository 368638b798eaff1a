#pragma once
// One accessible element through AT-SPI, with the properties a UI Automation element had: name,
// id, class, control type, process, enabled and focus states.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace kelvarin::desktop {

// Each property is one D-Bus call: an element reads its name, id, class, role and process once
// and keeps them (copies share them); states are read afresh every time, since actions change
// them. elements_json asks for the properties of many elements at once.
class Element {
 public:
  Element() = default;
  //! Takes over one reference of `acc` (may be null).
  explicit Element(AtspiAccessible* acc) : acc_(acc) {}
  Element(const Element& other);
  Element& operator=(const Element& other);
  Element(Element&& other) noexcept : acc_(other.acc_), cache_(std::move(other.cache_)) { other.acc_ = nullptr; }
  Element& operator=(Element&& other) noexcept;
  ~Element();

  explicit operator bool() const { return acc_ != nullptr; }
  AtspiAccessible* get() const { return acc_; }

  std::optional<std::string> name() const;
  std::optional<std::string> automation_id() const;
  std::optional<std::string> class_name() const;
  //! UI Automation's programmatic name of the matching control type, e.g. "ControlType.Button".
  std::optional<std::string> control_type() const;
  std::optional<int> process_id() const;
  std::optional<bool> is_enabled() const;
  std::optional<bool> has_keyboard_focus() const;
  //! The state set holds `state` (an AtspiStateType); nothing when it cannot be read.
  std::optional<bool> has_state(int state) const;
  //! Bus name and object path: what a window handle was to UI Automation.
  std::string identity() const;
  int role() const;
  std::vector<std::string> action_names() const;
  Element parent() const;
  int index_in_parent() const;

 private:
  struct Cache {
    std::optional<std::optional<std::string>> name, automation_id, class_name;
    std::optional<std::optional<int>> role;  // inner nothing: the read failed
  };
  Cache& cache() const;
  friend std::vector<Json> elements_json(const std::vector<Element>& elements);
  AtspiAccessible* acc_ = nullptr;
  mutable std::shared_ptr<Cache> cache_;
};

}  // namespace kelvarin::desktop
