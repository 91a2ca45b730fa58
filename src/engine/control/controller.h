#pragma once

#include <cstdint>
#include <string>

#include "engine/base/host.h"
#include "engine/base/shown_windows.h"
#include "engine/control/control_commands.h"
#include "engine/control/control_context.h"
#include "engine/control/machine_control.h"
#include "engine/control/macro_keys.h"
#include "engine/control/polling.h"
#include "engine/control/user_keys.h"
#include "engine/link/transmit_buffer.h"

namespace kt1 {

inline constexpr const char* kMacroNeedsCmds = "Cmds Must be enabled to use macros!";

// Controller mode: the polling tick, the machine-control panel, the user keys and the macro
// keyboard, all sending through the one transmit buffer. Windows tell it when they are shown
// or hidden (it keeps that in the session's ShownWindows, which the analyser reads); it never
// shows a window itself. Its windows act through ControlCommands; only the session that owns
// it reaches its parts.
class Controller final : public ControlCommands {
  public:
    Controller(TransmitBuffer& tx, ControlContext& context, Host& host, ShownWindows& shown)
        : tx_(tx),
          host_(host),
          shown_(shown),
          keys_(tx, host),
          polling_(tx, context, keys_, shown),
          panel_(tx, context, polling_),
          editor_(keys_) {}

    void pollTick() { polling_.tick(); }

    void setMachineControlShown(bool shown) override {
        shown_.setMachineControl(shown);
        if (!shown) shown_.setMacroKeyboard(false);
    }
    bool machineControlShown() const override { return shown_.machineControl(); }
    void setMacroShown(bool shown) override { shown_.setMacroKeyboard(shown); }
    bool macroShown() const override { return shown_.macroKeyboard(); }

    bool mayToggleMacroKeyboard() override {
        if (machineControlShown()) return true;
        host_.showMessage(kMacroNeedsCmds);
        return false;
    }
    // A macro key pressed: C1 58 and its number.
    void macroKey(uint8_t number) override { sendMacroKey(tx_, number); }
    void dd35SetPoint(bool in) override {
        tx_.put(0x64, in ? 0xA0 : 0xA1);
        panel_.string2sony(panel_.Loc1(), 3);
        tx_.sendcmd();
    }

    void pressButton(const FixedButton& button) override { panel_.press(button); }
    void setLocateEntry(std::string_view text) override { panel_.setLoc1(text); }
    void markPosition() override { panel_.Mark(); }
    void requestDeviceType() override { panel_.rqid(); }
    void armTrack(int group, uint8_t bit) override { panel_.recarm(group, bit); }
    void pressJogButton(int mode) override { panel_.jogButton(mode); }
    void typeJogKey(char c) override { panel_.jogKey(c); }
    void chooseJogItem(JogItem item) override { panel_.jogMenu(item); }
    void resetJog() override { panel_.resetJog(); }
    void pressSequence(bool rightButton) override { polling_.seqPress(rightButton); }
    void pressRamp(int startIndex, int step, bool rightButton) override {
        polling_.rampPress(startIndex, step, rightButton);
    }

    void choosePollMode(int mode) override { panel_.positionChoice(mode); }
    void setPollRequest(PollingEngine::Request request, bool on) override {
        polling_.setRequest(request, on);
    }
    void chooseTrackArmFormat(int value) override { panel_.trackArmChoice(value); }
    void toggleTimer200() override { panel_.timer200Choice(); }
    void setDropInLocates(bool on) override { panel_.setDropInLocates(on); }

    void sendUserKey(int key) override { keys_.send(key); }
    void setCmdx2(bool on) override { keys_.setCmdx2(on); }
    void reloadUserKeys() override { keys_.activate(); }

    void chooseKeyToEdit(int key) override { editor_.CurrentKey = key; }
    bool loadEditedKey() override { return editor_.load(); }
    void updateEditedKey(std::string_view label, std::string_view description,
                         std::string_view cmd1, std::string_view cmd2,
                         const std::array<std::string, KeyEditor::kDataFields>& data) override {
        editor_.updatekeydata(label, description, cmd1, cmd2, data);
    }
    void saveEditedKey() override { editor_.save(); }

    // DTR enables the host's frames on a KT-1 while it is high and on a KT-2 while it is low.
    static bool dtrFor(bool panelShown, bool kt2) { return panelShown != kt2; }

    PollingEngine& polling() { return polling_; }
    const PollingEngine& polling() const override { return polling_; }
    MachineControl& panel() { return panel_; }
    const MachineControl& panel() const override { return panel_; }
    UserKeys& keys() { return keys_; }
    const UserKeys& keys() const override { return keys_; }
    KeyEditor& editor() { return editor_; }
    const KeyEditor& editor() const override { return editor_; }

  private:
    TransmitBuffer& tx_;
    Host& host_;
    ShownWindows& shown_;
    UserKeys keys_;
    PollingEngine polling_;
    MachineControl panel_;
    KeyEditor editor_;
};

}  // namespace kt1
