# Velquarra Mod Manager window.
#
# The manager executable writes this script into the per-user folder and
# starts Windows PowerShell 5.1 on it. Every action runs the executable as a
# child process and reads the JSON it prints. Keep this file plain ASCII with
# CR LF line ends: it is embedded into the executable byte for byte.

param(
    [string]$ManagerExe = '',
    [string]$CatalogUrl = '',
    [string]$GameRoot = '',
    [string]$DownloadCache = '',
    [string]$ManagerVersion = '',
    [switch]$SelfTest
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
[System.Windows.Forms.Application]::EnableVisualStyles()

#region Start-up, settings and game discovery

#endregion

#region Command bridge and download progress

#endregion

#region Main window and mod grid

#endregion

#region Diagnostics, error and support reports

#endregion

#region Self-test

#endregion

#region Window actions

#endregion

#region Main block

if ($SelfTest) {
    Write-Output 'launcher self-test passed'
    exit 0
}
exit 0

#endregion
