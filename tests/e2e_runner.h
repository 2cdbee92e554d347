// The end-to-end tables' one case type and their one runner. A case is one
// request on one desktop file and the reply (and, where the case is about
// what is called, the platform calls) it must get. Every table is kept in one
// list as well, so that the same cases can run against any backend made from
// the same desktop file: foveal-sim as a process by default, or a backend
// built in process by a factory, whose trace lines are then compared too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "platform/platform.h"

namespace foveal::e2e {

using Calls = std::vector<std::string>;

// A desktop file's text, given as it is or as a JSON value.
struct DesktopText {
    DesktopText(const char* text) : text(text) {}
    DesktopText(std::string text) : text(std::move(text)) {}
    DesktopText(const Json& value) : text(value.dump()) {}
    // A JSON object written in place, as in {{"trusted", true}}.
    DesktopText(Json::initializer_list_t object) : text(Json(object).dump()) {}
    std::string text;
};

struct Case {
    std::string name;
    DesktopText desktop;
    std::string request;
    std::string reply;
    // The whole trace of the request, where the case is about what is called.
    std::optional<Calls> calls;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// The cases with each desktop laid over `base` (see overlay).
std::vector<Case> laid_over(const Json& base, std::vector<Case> cases);

// Adds a table to the list that every backend runs, each case named
// "GROUP_NAME" there, and returns its cases. Called where a table is defined,
// as the initializer of a namespace-scope constant.
std::vector<Case> table(const std::string& group, std::vector<Case> cases);
// Every case of every table.
std::vector<Case> every_case();

// What answers a case: the requests go to a backend made from the desktop file
// at the given path.
using Runner = std::function<Outcome(const std::string& desktop_path, const std::vector<std::string>& requests)>;

// The built foveal-sim, as a process.
Outcome run_foveal_sim(const std::string& desktop_path, const std::vector<std::string>& requests);

// A backend built in process: from the desktop file, appending its trace lines
// (in foveal-sim's trace format, an end line after every request) to the trace
// file, and writing any diagnostics to the stream.
using BackendFactory = std::function<std::unique_ptr<platform::Platform>(
    const std::string& desktop_path, const std::string& trace_path, std::ostream& diagnostics)>;
// The request loop run in process on what `make` builds, with the checks that
// every run of foveal-sim gets.
Runner in_process(BackendFactory make);

// Runs the case and checks its reply, and its calls where it names them.
void expect_case(const Case& c, const Runner& run = run_foveal_sim);

// The tables on foveal-sim.
class EndToEnd : public ::testing::TestWithParam<Case> {};

}  // namespace foveal::e2e
