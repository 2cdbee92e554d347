// A stand-in world file for one test: written on construction, named by
// FOVEAL_WINDOWS_STANDIN (with a call log beside it) while the object lives.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace foveal::windows::testing {

class StandinWorld {
public:
    explicit StandinWorld(const nlohmann::json& world) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::string base = narrow(folder) + "foveal-standin-" + std::to_string(GetCurrentProcessId());
        path_ = base + ".json";
        log_ = base + ".log";
        std::remove(log_.c_str());
        std::ofstream(path_, std::ios::binary) << world.dump();
        _putenv_s("FOVEAL_WINDOWS_STANDIN", path_.c_str());
        _putenv_s("FOVEAL_WINDOWS_STANDIN_LOG", log_.c_str());
    }
    ~StandinWorld() {
        _putenv_s("FOVEAL_WINDOWS_STANDIN", "");
        _putenv_s("FOVEAL_WINDOWS_STANDIN_LOG", "");
        std::remove(path_.c_str());
        std::remove(log_.c_str());
    }
    StandinWorld(const StandinWorld&) = delete;
    StandinWorld& operator=(const StandinWorld&) = delete;

    // The calls the stand-in's elements and ranges got, one a line.
    std::string calls() const {
        std::ifstream file(log_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    static std::string narrow(const wchar_t* text) {
        std::string out;
        for (; *text; ++text) out += static_cast<char>(*text);
        return out;
    }
    std::string path_;
    std::string log_;
};

}  // namespace foveal::windows::testing
