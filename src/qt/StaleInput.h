#pragma once
// Input given while a handler held the window (a connect attempt can take 21 s) was given to a
// window that did not answer. Replayed afterwards it would act on what the operator no longer
// means: three presses of 重连 would be three more blind attempts.

// A handler that ran kHeldWindowMs (KeyRules.h) held the window long enough for the operator to
// act again.
namespace poise::qt {

// Delivers what has queued up, dropping every press of a key or a mouse button on the way.
// Releases still go through: one never starts an action, and the pad's stops on release.
void dropStaleInput();

} // namespace poise::qt
