# Runs every *.Tests.ps1 file of the window script in a pwsh process of its
# own and prints one closing line "N passed, N failed".
#   pwsh -NoProfile -File gui/tests/run.ps1 -Exe build/linux-test/vqmodmanager [-Filter Bridge]
param(
    [Parameter(Mandatory = $true)][string]$Exe,
    [string]$Filter = ''
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'

$env:VQ_TEST_EXE = (Resolve-Path -LiteralPath $Exe).Path
# A dotnet-tool install runs under the dotnet host, so the process's own
# path is not pwsh: take the pwsh on PATH.
$pwsh = (Get-Command -Name pwsh -CommandType Application | Select-Object -First 1).Source
$passed = 0
$failed = 0
$broken = @()
foreach ($file in Get-ChildItem -LiteralPath $PSScriptRoot -Filter '*.Tests.ps1' | Sort-Object Name) {
    if ($Filter -and $file.Name -notlike "*$Filter*") { continue }
    Write-Host "== $($file.Name)"
    $output = & $pwsh -NoProfile -NonInteractive -File $file.FullName 2>&1 | ForEach-Object { "$_" }
    $code = $LASTEXITCODE
    $output | ForEach-Object { Write-Host $_ }
    $summary = $output | Where-Object { $_ -match '^(\d+) passed, (\d+) failed$' } | Select-Object -Last 1
    if ($null -eq $summary) {
        $broken += $file.Name
        continue
    }
    $null = $summary -match '^(\d+) passed, (\d+) failed$'
    $passed += [int]$Matches[1]
    $failed += [int]$Matches[2]
    if ($code -ne 0 -and [int]$Matches[2] -eq 0) { $broken += $file.Name }
}
foreach ($name in $broken) { Write-Host "BROKEN $name (ended without its summary or with a failing exit code)" }
Write-Host "window script: $passed passed, $failed failed"
if ($failed -gt 0 -or $broken.Count -gt 0) { exit 1 }
exit 0
