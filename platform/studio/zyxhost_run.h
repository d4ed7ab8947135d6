// A zyxhost run: statements checked as a whole, then run one by one on a host movie object, one
// line (or JSON object) printed for each.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "platform/studio/script_plan.h"

namespace studio {

struct SessionOptions {
    // Where pictures and graphics worlds are written; printed paths begin with it.
    std::string picturesFolder = ".";
    bool json = false;
    // Opens the movie files given for movie parameters.
    script::MovieOpener openMovie;
    // Where misuses the host notices during a statement are reported, if anywhere.
    std::ostream* warnings = nullptr;
};

class Session {
  public:
    // Takes over one reference to `movie`, the object every statement runs on.
    Session(Host& host, Object* movie, SessionOptions options);
    // Releases the movies, then disposes of the graphics worlds.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Parses and checks every statement; false with a message naming the first that cannot
    // run. Nothing runs here, but movie files given as arguments are opened.
    bool Prepare(const std::vector<std::string>& statements, std::string* error);
    // Runs the prepared statements in order, writing one line each to `out` as it goes. False,
    // with a message naming the statement, when one cannot be carried out (a graphics world the
    // engine refuses, a file that cannot be written).
    bool Run(std::ostream& out, std::string* error);

    struct Values;

  private:
    Host& host_;
    Object* movie_;
    SessionOptions options_;
    script::Plan plan_;
    std::unique_ptr<Values> values_;
};

// Joins the pictures folder and a file name as zyxhost prints them ("./001-picture.bmp").
std::string PicturePath(const std::string& folder, const std::string& name);

}  // namespace studio
