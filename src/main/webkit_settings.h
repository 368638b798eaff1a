#pragma once
// What the window asks of WebKit, shared with bench/webkit_floor.cpp so that the benchmark's
// floor is measured with exactly these settings. Only the window module and the benchmark
// include it: it needs GTK and WebKit.
#include <webkit2/webkit2.h>

#include <utility>

namespace kelvarin {

// The window draws without a GPU (see kelvarin_run_window), yet GTK and WebKit each open a GL
// display in our process to look for one, and under Mesa that maps its software rasteriser with
// libLLVM, about 25 MB. These keep both from looking: GDK's GL is off, and WebKit's render device
// is named, so it asks EGL for none; its DMA-BUF renderer (accelerated compositing only) is off,
// so it never offers the web process hardware buffers on that stand-in device.
// WebKit's processes inherit a fixed malloc trim threshold: glibc otherwise raises it after large
// frees and keeps about 14 MB of freed start-up buffers in the web process's heap for good.
// GDK_GL is set around gtk_init only; the others until WebKit has started its processes.
inline constexpr std::pair<const char*, const char*> kGdkGl = {"GDK_GL", "disable"};
inline constexpr std::pair<const char*, const char*> kWebKitEnvironment[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
    {"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=131072"},
};

// The page is one local app: drawn without GPU compositing (under a plain X server that is
// software GL, tens of megabytes in each process), with no media, WebGL or audio stack and no
// back/forward page cache. bench/README.md has the measured effect.
inline void apply_page_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
}

}  // namespace kelvarin
