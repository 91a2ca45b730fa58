#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/control/machine_control.h"
#include "engine/control/polling.h"
#include "engine/control/user_keys.h"

namespace kt1 {

// What the machine-control panel, the key editor and the macro keyboard may do to controller
// mode: one operation per thing a window does, and const views of what they show. The
// session hands its windows this and never the controller, so a window cannot reach past
// these operations into the polling engine, the panel or the keys.
class ControlCommands {
  public:
    virtual ~ControlCommands() = default;

    // --- what the windows show ------------------------------------------------------------
    virtual const MachineControl& panel() const = 0;
    virtual const PollingEngine& polling() const = 0;
    virtual const UserKeys& keys() const = 0;
    virtual const KeyEditor& editor() const = 0;
    virtual bool machineControlShown() const = 0;
    virtual bool macroShown() const = 0;

    // --- shown or hidden ------------------------------------------------------------------
    // Hiding the machine-control panel hides the macro keyboard too.
    virtual void setMachineControlShown(bool shown) = 0;
    virtual void setMacroShown(bool shown) = 0;

    // --- the machine-control panel --------------------------------------------------------
    // A button that sends one fixed frame (with the entry's timecode where it carries one).
    virtual void pressButton(const FixedButton& button) = 0;
    // The timecode entry, HH:MM:SS:FF, as typed.
    virtual void setLocateEntry(std::string_view text) = 0;
    // "Mark": the entry takes the main window's position.
    virtual void markPosition() = 0;
    // M pressed in the panel.
    virtual void requestDeviceType() = 0;
    virtual void armTrack(int group, uint8_t bit) = 0;
    // "Jog", "Shuttle", "Vari", "ProgP".
    virtual void pressJogButton(int mode) = 0;
    // A character typed while a jog button has the focus.
    virtual void typeJogKey(char c) = 0;
    virtual void chooseJogItem(JogItem item) = 0;
    virtual void resetJog() = 0;
    // "Seq" and the ramp buttons; the right button sends all at once.
    virtual void pressSequence(bool rightButton) = 0;
    virtual void pressRamp(int startIndex, int step, bool rightButton) = 0;

    // --- the panel's menus ----------------------------------------------------------------
    virtual void choosePollMode(int mode) = 0;
    virtual void setPollRequest(PollingEngine::Request request, bool on) = 0;
    // Track Arm submenu, values 0 to 6.
    virtual void chooseTrackArmFormat(int value) = 0;
    // "200 mSec": the panel's timerIntervalMs() then holds the polling interval.
    virtual void toggleTimer200() = 0;
    virtual void setDropInLocates(bool on) = 0;

    // --- the user keys --------------------------------------------------------------------
    virtual void sendUserKey(int key) = 0;
    virtual void setCmdx2(bool on) = 0;
    // Reads the captions and frames from the key file again.
    virtual void reloadUserKeys() = 0;

    // --- the key editor -------------------------------------------------------------------
    virtual void chooseKeyToEdit(int key) = 0;
    // Reads the edited key from the file; false when it could not be read (reported).
    virtual bool loadEditedKey() = 0;
    virtual void updateEditedKey(std::string_view label, std::string_view description,
                                 std::string_view cmd1, std::string_view cmd2,
                                 const std::array<std::string, KeyEditor::kDataFields>& data) = 0;
    // Writes the edited key back; the keys take it at once.
    virtual void saveEditedKey() = 0;

    // --- the macro keyboard ---------------------------------------------------------------
    // View "Macro": whether the keyboard may be toggled (with the panel hidden the user is
    // told to enable commands first).
    virtual bool mayToggleMacroKeyboard() = 0;
    virtual void macroKey(uint8_t number) = 0;
    // The clip window's "Set In" (in) and "Set Out": 64 A0 / 64 A1 with the panel's timecode
    // entry.
    virtual void dd35SetPoint(bool in) = 0;

  protected:
    ControlCommands() = default;
    ControlCommands(const ControlCommands&) = default;
    ControlCommands& operator=(const ControlCommands&) = default;
};

}  // namespace kt1
