// The chart engine module: V8 and the echarts bundle, built as a shared module that the program
// loads on the first chart, so that runs without a chart never load V8 (a sixth of start-up).
#include <libplatform/libplatform.h>
#include <v8.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "engine/tools/chart_engine_module.h"
#include "support/embedded_file.h"
#include "support/error.h"

// Declared outside the namespace, so the definition must be global too, or the module does not
// link.
std::span<const kelvarin::EmbeddedFile> embedded_chart_files();

namespace kelvarin {

namespace {

// Compared exactly with the embedded file names; without a match create_context fails.
constexpr std::string_view kBundleName = "echarts.common.min.js";

// The bundle expects a browser-ish global: timers (never fired: server-side rendering draws
// synchronously) and a console that goes nowhere.
constexpr std::string_view kPrelude = R"JS(
(function (g) {
  g.setTimeout = function () { return 0; };
  g.clearTimeout = function () {};
  g.setInterval = function () { return 0; };
  g.clearInterval = function () {};
  var quiet = function () {};
  g.console = { log: quiet, info: quiet, warn: quiet, error: quiet, debug: quiet };
})(globalThis);
)JS";

// The option goes through JSON.parse, so it is read as data and not run as script. The finally
// block disposes the chart even when setOption throws, since the context is reused and charts
// would pile up in it. render_locked looks the function up by this global name, so the two must
// change together.
constexpr std::string_view kRenderFunction = R"JS(
globalThis.__kelvarinRender = function (optionText, width, height) {
  var chart = echarts.init(null, null, { renderer: 'svg', ssr: true, width: width, height: height });
  try {
    chart.setOption(JSON.parse(optionText));
    return chart.renderToSVGString();
  } finally {
    chart.dispose();
  }
};
)JS";

// Ends a render when its time is up or a stop is requested. One per render: the thread costs far
// less than a chart.
class Watchdog {
 public:
  enum class Verdict { Finished, TimedOut, Stopped };

  Watchdog(v8::Isolate* isolate, std::chrono::milliseconds limit, std::stop_token stop)
      : thread_([this, isolate, limit, stop] {
          std::unique_lock lock(mutex_);
          // Wakes on finish(), on a stop request or at the limit, and returns done_ as it then
          // stands. False means finish() has not been called yet; a stop request then takes
          // precedence over a time-out.
          const bool done = cv_.wait_for(lock, stop, limit, [this] { return done_; });
          if (!done) {
            verdict_ = stop.stop_requested() ? Verdict::Stopped : Verdict::TimedOut;
            isolate->TerminateExecution();
          }
        }) {}
  //! Stops the watchdog and tells whether it ended the render.
  Verdict finish() {
    {
      // Set under the lock, or the wake-up could fall between the thread's check of done_ and its
      // wait and be lost.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
    return verdict_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool done_ = false;
  Verdict verdict_ = Verdict::Finished;
  // Declared last, so that the mutex, the condition and both flags exist before the thread uses
  // them.
  std::thread thread_;
};

// Owns the V8 isolate and one context, which the first render creates and later ones reuse until a
// render is cut short. render() does the locking, the watching and the choice of error;
// render_locked does the script work.
class ChartEngine {
 public:
  ChartEngine() {
    platform_ = v8::platform::NewDefaultPlatform(2);
    v8::V8::InitializeICU();
    // V8 needs its platform before Initialize, and both before the first isolate.
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    // The isolate keeps only this pointer, so allocator_ must live as long as the isolate does.
    params.array_buffer_allocator = allocator_.get();
    params.constraints.ConfigureDefaultsFromHeapSize(0, kHeapLimit);
    isolate_ = v8::Isolate::New(params);
    isolate_->AddNearHeapLimitCallback(&ChartEngine::near_heap_limit, this);
  }

  Result<std::string> render(const std::string& option_text, int width, int height, std::chrono::milliseconds limit,
                             std::stop_token stop) {
    // Held for the whole render, because out_of_memory_, context_ and a pending termination
    // concern one render at a time. The watchdog starts after it, so waiting for a turn uses up
    // none of the time limit.
    std::lock_guard guard(mutex_);
    v8::Locker locker(isolate_);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handles(isolate_);
    out_of_memory_ = false;

    Watchdog watchdog(isolate_, limit, std::move(stop));
    auto result = render_locked(option_text, width, height);
    // Joins the thread, so no late termination from it can hit the next render.
    const auto verdict = watchdog.finish();
    // The limit can pass just after the script has ended; the result is then dropped too, as a
    // termination is already pending in the isolate. It has to be cancelled, or it would end the
    // next script.
    if (verdict != Watchdog::Verdict::Finished || out_of_memory_ || isolate_->IsExecutionTerminating()) {
      // A terminated script may have left the library half-way; start from a fresh context.
      isolate_->CancelTerminateExecution();
      context_.Reset();
      // Tested first, because near_heap_limit ends the script itself and the verdict may still be
      // Finished.
      if (out_of_memory_) return fail("chart rendering ran out of memory");
      if (verdict == Watchdog::Verdict::Stopped) return fail("chart rendering was cancelled");
      if (verdict == Watchdog::Verdict::TimedOut)
        return fail(fmt::format("chart rendering took longer than {} ms", limit.count()));
    }
    return result;
  }

 private:
  static constexpr size_t kHeapLimit = 512u * 1024 * 1024;

  // V8 calls this when the heap nearly reaches its limit. The script ends only a little later, so
  // the returned limit leaves room until then: with `current` at 512 MiB it becomes 576 MiB.
  static size_t near_heap_limit(void* data, size_t current, size_t) {
    auto* self = static_cast<ChartEngine*>(data);
    self->out_of_memory_ = true;
    self->isolate_->TerminateExecution();
    return current + 64u * 1024 * 1024;  // room to unwind
  }

  // Relies on render() for the locks, the isolate scope and the handle scope.
  Result<std::string> render_locked(const std::string& option_text, int width, int height) {
    if (context_.IsEmpty()) {
      if (auto ok = create_context(); !ok) return tl::unexpected(ok.error());
    }
    v8::Local<v8::Context> context = context_.Get(isolate_);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Value> fn_value;
    if (!context->Global()->Get(context, v8_string("__kelvarinRender")).ToLocal(&fn_value) || !fn_value->IsFunction())
      return fail(exception_text(try_catch, "the chart library is not loaded"));
    v8::Local<v8::Value> args[] = {v8_string(option_text), v8::Integer::New(isolate_, width),
                                   v8::Integer::New(isolate_, height)};
    v8::Local<v8::Value> svg;
    if (!fn_value.As<v8::Function>()->Call(context, context->Global(), 3, args).ToLocal(&svg))
      return fail(exception_text(try_catch, "rendering failed"));
    if (!svg->IsString()) return fail("the chart library returned no SVG text");
    v8::String::Utf8Value text(isolate_, svg);
    return std::string(*text, static_cast<size_t>(text.length()));
  }

  Result<void> create_context() {
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    v8::Context::Scope context_scope(context);
    std::string_view bundle;
    for (const auto& f : embedded_chart_files())
      if (f.name == kBundleName) bundle = f.data;
    if (bundle.empty()) return fail("the chart library is not embedded in this build");
    // The prelude goes first, because the bundle expects its timers and console.
    for (std::string_view source : {kPrelude, bundle, kRenderFunction}) {
      if (auto ok = run_script(context, source); !ok) return ok;
    }
    // Kept only after all three scripts have run, so a failed load leaves context_ empty and the
    // next render tries again.
    context_.Reset(isolate_, context);
    return {};
  }

  Result<void> run_script(v8::Local<v8::Context> context, std::string_view source) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Script> script;
    if (!v8::Script::Compile(context, v8_string(source)).ToLocal(&script))
      return fail(exception_text(try_catch, "the chart library does not compile"));
    if (script->Run(context).IsEmpty()) return fail(exception_text(try_catch, "the chart library does not load"));
    return {};
  }

  v8::Local<v8::String> v8_string(std::string_view s) {
    return v8::String::NewFromUtf8(isolate_, s.data(), v8::NewStringType::kNormal, static_cast<int>(s.size()))
        .ToLocalChecked();
  }

  std::string exception_text(const v8::TryCatch& try_catch, const char* fallback) {
    // A terminated script can leave no exception value, and turning one into text can fail as
    // well; both give the fallback.
    if (!try_catch.HasCaught() || try_catch.Exception().IsEmpty()) return fallback;
    v8::String::Utf8Value text(isolate_, try_catch.Exception());
    if (!*text) return fallback;
    return std::string(*text, static_cast<size_t>(text.length()));
  }

  std::mutex mutex_;
  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  v8::Global<v8::Context> context_;
  bool out_of_memory_ = false;
};

ChartEngine& engine() {
  // Kept for the life of the process: tearing V8 down at exit buys nothing.
  static ChartEngine* instance = new ChartEngine();
  return *instance;
}

}  // namespace

}  // namespace kelvarin

// C linkage gives the symbol a plain name to look up, but the arguments are C++ objects, so
// program and module must agree on the standard library's types. `option_text` and `out` must not
// be null; a null `stop` means the render cannot be cancelled. `out` receives the SVG on true and
// the error text on false.
extern "C" KELVARIN_MODULE_EXPORT bool kelvarin_chart_render(const std::string* option_text, int width, int height,
                                                             long long time_limit_ms, std::stop_token* stop,
                                                             std::string* out) {
  auto svg = kelvarin::engine().render(*option_text, width, height, std::chrono::milliseconds(time_limit_ms),
                                       stop ? *stop : std::stop_token{});
  *out = svg ? std::move(*svg) : svg.error().to_string();
  // Still right after the move above, which takes the string out but leaves the result a success.
  return svg.has_value();
}
