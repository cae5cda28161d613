// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CSessionProfileDialog ("Session Profile"): shown before connecting to a site that asks for its
// login each time (Quick Connect always does). The edits apply to this connection only: the
// caller copies them into its copy of the profile (ApplyTo) and connects. The host field also
// takes an "ftp://USER:PASSWORD@HOST:PORT/DIR/" URL, whose parts go into their fields on
// "Connect".

#include "sites/profiles/site_profile.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CSessionProfileDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CSessionProfileDialog)

public:
    // `email` is the "e-mail" setting that an anonymous login uses as its password.
    explicit CSessionProfileDialog(const std::string& email, QWidget* parent = nullptr);

    // Fills the dialog from `profile`; a user ID of "anonymous" ticks the anonymous box and shows
    // the e-mail setting as the password.
    void SetProfile(const CSiteProfile& profile);
    // Copies host, user ID, password, save password, remote directory, encryption and protocol as entered
    // on "Connect".
    void ApplyTo(CSiteProfile& profile) const;
    bool Cancelled() const { return cancelled; }

public slots:
    void reject() override;

private:
    void Connect();
    // Puts the parts of a URL in the host field into their fields. False, with the user told
    // why, when the URL cannot be used; also false when it names a user but no password, so the
    // user can type it before connecting.
    bool TakeUrl();

    const QString email;
    CSiteProfile entered;  // the values as of opening, then as of "Connect"
    bool cancelled = false;
    QLineEdit* host = nullptr;
    QLineEdit* userId = nullptr;
    QLineEdit* password = nullptr;
    QLabel* passwordPlace = nullptr;  // shown for a site that saves its password
    QLineEdit* remoteDirectory = nullptr;
    QCheckBox* anonymous = nullptr;
    QComboBox* encryption = nullptr;
    QComboBox* protocol = nullptr;
};
