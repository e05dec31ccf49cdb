#pragma once
// How a view's start-up from its "file" attribute went. The view queues the file's import,
// its load and its take-in; once those commands have had their turn the engine knows whether
// the scene is on the view, and, when it is not, the error records it posted say why.
#include "SafariPlugin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelm::host {

// An error as the player reports it: its code, the code's text and what the report adds (a
// file, an address, a status).
struct PlayerError {
    uint32_t code = 0;
    std::string text;
    std::string detail;
};

// What the start-ups of a run's views share: the engine's error history is one for all
// views, so each start-up takes what it holds into records; files are the views' files,
// which tell whose a record is.
struct StartUpRecords {
    std::vector<PlayerError> records;
    std::vector<std::string> files;
};

class ViewStartUp {
public:
    enum class State { NoFile, Loading, Shown, Failed };

    // The start-up of view; view and shared must outlive this object.
    ViewStartUp(SafariPlugin& view, StartUpRecords& shared);

    // Looks again: once the start-up's commands have all had their turn, the state is Shown
    // or Failed for good. Error records the engine posted meanwhile are taken, so that a
    // failure can name the first that concerns this view's file.
    State Update();
    State state() const { return m_state; }
    const std::string& file() const;
    // Why the file is not shown (when Failed).
    const PlayerError& error() const { return m_error; }

private:
    void TakeErrorRecords();
    PlayerError ChooseError() const;

    SafariPlugin& m_view;
    State m_state;
    StartUpRecords& m_shared;
    PlayerError m_error;
};

} // namespace quelm::host
