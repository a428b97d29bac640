// The three screens from program start to the parameter editor: the start screen (what to
// open), the new project's source screen (a project whose input files are copied) and the
// confirmation screen (what will be opened; then the folders are made and the files copied).
// The run driver calls them in this order and shows the file dialogs between them. Depends on
// shared_screen.h, settings_bar_screen.h and the project folder functions of the case.
//
// Return codes:
//   startScreen    2 create a new project (driver: save dialog), 3 load an existing project
//                  in simulation mode, 4 in analysis mode (driver: open dialog), 1 proceed with
//                  chosenInputFile, −1 leave (end the cycle; also after a settings-bar click)
//   sourceScreen   1 proceed (sourceFolder and sourceChosen set), −1 cancel
//   confirmScreen  1 proceed (folders ready, files copied, settings.absProjPath set, the
//                  project folder is the working directory), −1 cancel or failure
#pragma once

#include <string>

#include "case/project_folder.h"
#include "case/settings_bar_screen.h"
#include "case/shared_screen.h"
#include "ui/dialog_box.h"

namespace rv {

// The state the three screens share; one per cycle.
struct ProjectScreens {
    // Picked in a dialog, dropped, or derived from absProjPath; held whole (a path cut to a
    // fixed buffer would name another file).
    std::string chosenInputFile;
    bool newProject = false;
    bool sourceChosen = false;
    ProjectPathSet paths;
    std::string sourceFolder;  // ends with '/'
    BackgroundAnimation animation;
    StandardButtons buttons;
    SettingsBar settingsBar;
    ClickArea createItem, loadItem, analysisItem, proceedItem, upperArea, lowerArea;
    std::string failedFile;  // the source file a copy could not write (after confirmScreen)

    void setChosenFile(std::string path);
};

int startScreen(ScreenEnv& env, ProjectScreens& ps);
int sourceScreen(ScreenEnv& env, ProjectScreens& ps);
int confirmScreen(ScreenEnv& env, ProjectScreens& ps);

// The message of a project folder that cannot be made.
std::string invalidProjectMessage(const std::string& projectFolder);

// The open dialog of the source screen.
FileDialogRequest sourceDialogRequest(const ScreenEnv& env);
// The driver's dialogs after startScreen: 2 save ("Enter a New Project Name and Click Save."),
// 3 and 4 open ("Select One of Input Files …" with the input-file filter).
FileDialogRequest projectDialogRequest(const ScreenEnv& env, int startResult);

}  // namespace rv
