# The Python support modules that the tool runtime staging writes beside the tool scripts, and the
# checked input a supervised desktop tool runs with.
set(KELVARIN_RUNTIME_SHIM_DIR ${CMAKE_SOURCE_DIR}/src/engine/utils/runtime_shims)
kelvarin_embed(kelvarin_core embedded_runtime_shims ${KELVARIN_RUNTIME_SHIM_DIR}
  ${KELVARIN_RUNTIME_SHIM_DIR}/requests.py ${KELVARIN_RUNTIME_SHIM_DIR}/bs4/__init__.py
  ${KELVARIN_RUNTIME_SHIM_DIR}/checked_input/kelvarin_checked_input.py
  ${KELVARIN_RUNTIME_SHIM_DIR}/checked_input/pyautogui.py ${KELVARIN_RUNTIME_SHIM_DIR}/checked_input/xdotool
  ${KELVARIN_RUNTIME_SHIM_DIR}/checked_input/wmctrl)
