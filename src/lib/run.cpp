#include "lib/run.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "framework/backend.hpp"
#include "framework/updater/updater.hpp"
#include "lib/commands.hpp"
#include "lib/context.hpp"
#include "lib/settings.hpp"
#include "lib/storage.hpp"
#include "lib/sync_server.hpp"

namespace sw {

namespace {

constexpr std::size_t CONTEXT_STACK = 8 * 1024 * 1024;
constexpr int FATAL = 101;

struct ContextJob {
  std::optional<fw::Context> context;
};

void* build_context(void* arg) noexcept {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context(embedded_assets());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "building the application context failed: %s\n", e.what());
  } catch (...) {
    std::fputs("building the application context failed\n", stderr);
  }
  return nullptr;
}

// The windows exist: the main window's watcher, then the watch of the pages' storage.
void on_setup(fw::App& app) {
  setup_hook(app);
  storage::watch(app);
}

[[noreturn]] void fatal(const char* what, const char* detail) {
  if (detail != nullptr) {
    std::fprintf(stderr, "%s: %s\n", what, detail);
  } else {
    std::fprintf(stderr, "%s\n", what);
  }
  std::fflush(stderr);
  std::exit(FATAL);
}

// The context is built on a thread of its own with a large stack, before the loop starts.
fw::Context context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, CONTEXT_STACK);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during creation", nullptr);
  return std::move(*job.context);
}

}  // namespace

fw::Result<int> run_shell(fw::Builder& builder) {
  try {
    fw::UpdaterOptions updater;
    updater.watch.deadline = settings::update_deadline();
    builder.plugin(fw::make_updater_plugin(updater));
    builder.invoke_handler(&dispatch_command)
        .setup(&on_setup)
        .profile_hook(&storage::on_profile)
        .records_hook(&storage::on_records)
        .process_facility();

    // The sync server admitted in an earlier run is admitted from the first page on.
    load_sync_server();
    fw::Context context = context_on_thread();
    return fw::run(builder, std::move(context));
  } catch (const std::exception& e) {
    return fw::Error{e.what()};
  } catch (...) {
    return fw::Error{"unknown failure"};
  }
}

void run() {
  // What the program and its web processes create is this user's alone,
  // whatever umask the user has: a cache or profile file that another user
  // could replace is read back as the program's own.
  ::umask(077);
  // Lives until the process ends: std::exit below leaves it, and the workers of
  // its plugins, alone.
  fw::Builder builder;
  const fw::Result<int> result = run_shell(builder);
  if (!result) fatal("error while running the application", result.error().message.c_str());
  std::fflush(nullptr);
  std::exit(*result);
}

}  // namespace sw
