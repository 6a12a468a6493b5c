#pragma once

#include <QByteArray>

// Whether the text names the nickname as a word, letter case ignored: the characters on either
// side of it, if any, are none that a nickname may hold (letters, digits and []\`_^{|}-).
// "me: hi" and "hi ME!" name "me"; "meet" and "me_" do not.
bool namesNickname(const QByteArray& text, const QByteArray& nickname);
