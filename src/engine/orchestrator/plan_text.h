#pragma once
// What the master-plan and micro-step readers share: the preparation of the text (unescape
// quotes, fold line feeds, cut from the first '[' to the last ']') and the reading of a list the
// model wrote over more than once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

std::string prepare_plan_text(std::string_view text);

//! Keeps the first copy of a list written over whole two or more times in one array ([a, b, a, b]
//! becomes [a, b]). One item over and over ([a, a]) stays: a step done twice in a row is asked for.
template <class T>
void keep_first_copy(std::vector<T>& items) {
  const size_t n = items.size();
  if (n < 4) return;
  // The longest border of every prefix (the prefix function): the shortest period of the whole
  // list is n minus the last one, found in linear time however long the list.
  std::vector<size_t> border(n, 0);
  for (size_t i = 1; i < n; ++i) {
    size_t k = border[i - 1];
    while (k > 0 && !(items[i] == items[k])) k = border[k - 1];
    if (items[i] == items[k]) ++k;
    border[i] = k;
  }
  const size_t period = n - border[n - 1];
  if (period >= 2 && period < n && n % period == 0) items.resize(period);
}

}  // namespace kelvarin
