#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "support/ansi.h"
#include "support/fatal_run.h"
#include "ui/workers.h"

namespace {

int throws_pointer(RunContext&) {
  throw new std::logic_error("thrown by pointer");
}

int throws_value(RunContext&) {
  throw std::runtime_error("thrown by value");
}

// An exception escaping a worker's work ends the run with code 1 and a fatal
// report that names the worker, however it was thrown.
TEST(Worker, EscapingExceptionsEndTheRunWithTheWorkersName) {
  struct Case {
    const char* tag;
    WorkerStep work;
    const char* expected; // UTF-8, after "mbox fatal: "
  } cases[] = {
      {"pointer", throws_pointer,
       "Фатальная ошибка: Исключение\nПроцесс: ini\nТип: std::logic_error\nСообщение: thrown by "
       "pointer"},
      {"value", throws_value,
       "Фатальная ошибка: Исключение\nПроцесс: ini\nТип: std::runtime_error\nСообщение: thrown "
       "by value"},
  };
  for (const Case& c : cases) {
    TempDir dir(std::string("worker_") + c.tag);
    std::string text = fatal_log_of(dir.file("setup.log.full"), [&] {
      RunState run;
      WorkerContext context = {nullptr, nullptr, &run};
      run_worker(&context, "ini", 0, c.work, BoxOwner::wizard);
    });
    // No ASSERT here: a death-test child re-runs the loop up to its own case.
    EXPECT_NE(text.find(ansi(std::string("mbox fatal: ") + c.expected) + "\n"), std::string::npos)
        << c.tag << ": " << text;
  }
}

} // namespace
