# Times the window's refresh on a large install: a catalog of 2,000 mods
# (four versions each, about 10.4 MB, just under the executable's 10 MiB
# bound on a fetched document) served on 127.0.0.1 and a game with 500 of
# them installed. The window's functions are loaded on the Windows Forms
# stand-ins and the script's own Initialize-Form builds the window; each
# round runs the whole Refresh-ManagerView. Prints the median time, the
# executable's own time for the same three commands (run directly, output
# read, nothing parsed), the catalog-only refresh of a window without a game
# root, and this PowerShell's working set. A benchmark, not a test: CI does
# not run it.
#
#   pwsh -NoProfile -File gui/tests/bench/refresh.ps1 [-Exe build/linux/vqmodmanager] [-Rounds 7] [-Mods 2000 -Installed 500]
#
# -RealWindow loads the real Windows Forms instead of the stand-ins, shows
# the window and times one refresh (unless -Rounds says more) until the
# grid has painted. Run it in the PowerShell of the wine set-up (the Windows
# pwsh.exe with its Windows .NET runtime) with the Windows executable; the
# catalog is then read from a file: URL, as no loopback server runs inside
# wine:
#
#   pwsh.exe -NoProfile -File gui/tests/bench/refresh.ps1 -RealWindow -Exe build/windows/vqmodmanager.exe
#
# tests/window/refresh_bench_wine.py runs it so in the window-wine test's
# set-up and prints its figures.
param(
    [string]$Exe = '',
    [int]$Rounds = 7,
    [int]$Mods = 2000,
    [int]$Installed = 500,
    [switch]$RealWindow
)

$testDir = Split-Path -Parent $PSScriptRoot
. (Join-Path $testDir 'TestHelpers.ps1')
. (Join-Path $testDir 'Fixtures.ps1')
. (Get-WindowScriptDefinitions)

if ($Exe -eq '') {
    $Exe = if ($RealWindow) { 'build/windows/vqmodmanager.exe' } else { 'build/linux/vqmodmanager' }
    $Exe = Join-Path $script:RepoRoot $Exe
}
$Exe = (Resolve-Path -LiteralPath $Exe).Path
if ($RealWindow -and -not $PSBoundParameters.ContainsKey('Rounds')) { $Rounds = 1 }

$sha = '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08'

# One catalog version of mod $Mod, as the executable's own benchmarks write
# it (they give each mod one version more, too big to fetch): dependencies
# on the framework, the previous mod and mod $Mod / 2, entrypoints and a
# mod-config declaration.
function Get-BenchVersionJson([int]$Mod, [int]$Version) {
    $v = "1.$Version.0"
    $id = "mod-$Mod"
    $dependencies = '"velquarra.framework": ">=0.4.0"'
    if ($Mod -gt 0) { $dependencies += ', "mod-' + ($Mod - 1) + '": ">=1.0.0"' }
    if ($Mod -gt 1) { $dependencies += ', "mod-' + [math]::Floor($Mod / 2) + '": "=1.' + $Version + '.0"' }
    '{"version": "' + $v + '", "targetGameBuild": "18342117", "packageUrl": "https://mods.example.invalid/files/' + $id + '-' + $v +
        '.zip", "packageSizeBytes": ' + (4096 + $Mod * 7 + $Version) + ', "sha256": "' + $sha + '", "artifactStatus": "published",' +
        ' "downloadEnabled": true, "dependencies": {' + $dependencies + '}, "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"},' +
        ' {"type": "pak", "path": "Paks/' + $id + '_P.pak", "optional": true}], "modConfig": {"schema": "vqmods.mod-config.v1", "file": "config/settings.json",' +
        ' "settings": [{"id": "quality", "label": "Quality", "type": "select", "default": "high", "requiresRestart": true, "options": [' +
        '{"value": "low", "label": "Low"}, {"value": "high", "label": "High"}]}, {"id": "hud", "label": "HUD \u00e9l\u00e9ments", "type": "select", "default": "",' +
        ' "options": [{"value": "", "label": "Off"}, {"value": "on", "label": "On"}]}]}, "publishedAt": "2024-05-' + (10 + $Version) + '", "status": "approved"}'
}

# Written piece by piece, so that making the data adds little to the peak
# working set measured afterwards.
function Write-BenchCatalog([string]$Path, [int]$Count) {
    $writer = New-Object System.IO.StreamWriter($Path, $false, (New-Object System.Text.UTF8Encoding $false))
    try {
        $writer.Write('{"schema": "vqmods.catalog.v1", "generatedAt": "2024-06-01T12:00:00Z", "apiVersion": "1", "baseUrl": "https://mods.example.invalid",' +
            ' "supportedGameBuilds": ["18342117"], "runtime": {"schema": "velquarra.runtime-profile.v1", "id": "ue4ss-3.0.1-velquarra-18342117", "status": "pinned",' +
            ' "runtime": {"id": "ue4ss", "name": "UE4SS", "channel": "stable", "version": "3.0.1", "gitSha": "a1b2c3d4e5f6", "buildConfiguration": "Game__Shipping__Win64",' +
            ' "upstreamRepository": "https://example.invalid/ue4ss", "upstreamRelease": "v3.0.1"}, "targetGame": {"name": "Velquarra", "build": "18342117", "engineVersion": "5.1"},' +
            ' "asset": {"fileName": "UE4SS_v3.0.1.zip", "sha256": "' + $sha + '", "sizeBytes": 4718592, "localSourcePath": "runtime/UE4SS_v3.0.1.zip",' +
            ' "downloadUrl": "https://mods.example.invalid/files/UE4SS_v3.0.1.zip"},' +
            ' "installLayout": {"kind": "win64-flat", "gameExecutableDirectory": "Quendrix/Binaries/Win64", "modsDirectory": "Quendrix/Binaries/Win64/Mods",' +
            ' "modsFile": "Quendrix/Binaries/Win64/Mods/mods.txt", "logFile": "Quendrix/Binaries/Win64/UE4SS.log", "requiredFiles": ["dwmapi.dll", "UE4SS.dll"]},' +
            ' "managerPolicy": {"installUe4ss": true, "installFramework": true, "exposeUe4ssToUsers": false, "allowManualRuntimeSelection": false,' +
            ' "defaultModsPathMode": "ue4ss-mods-folder", "baseGameMutationPolicy": "runtime-files-only"},' +
            ' "validation": {"lastVerified": "2024-05-01", "evidence": ["evidence/launch.log"]}},' +
            ' "framework": {"id": "velquarra.framework", "version": "0.4.2", "packageUrl": "https://mods.example.invalid/files/framework.zip", "sizeBytes": 20480, "sha256": "' + $sha + '"},' +
            ' "manager": {"name": "vqmodmanager", "version": "0.1.24", "channel": "stable", "platform": "windows-x64", "downloadUrl": "https://mods.example.invalid/files/m.zip", "sha256": "' + $sha + '"},' +
            ' "mods": [')
        for ($m = 0; $m -lt $Count; $m++) {
            if ($m -gt 0) { $writer.Write(",`n") }
            $writer.Write('{"id": "mod-' + $m + '", "name": "Mod number ' + $m + '", "summary": "A generated mod.", "authors": ["Ayla", "Brem"], "tags": ["visual"],' +
                ' "detailUrl": "https://mods.example.invalid/mods/mod-' + $m + '", "latest": ' + (Get-BenchVersionJson $m 4) + ', "versions": [')
            for ($v = 1; $v -lt 5; $v++) {
                if ($v -gt 1) { $writer.Write(', ') }
                $writer.Write((Get-BenchVersionJson $m $v))
            }
            $writer.Write(']}')
        }
        $writer.Write("]}`n")
    } finally {
        $writer.Dispose()
    }
}

function Get-BenchManifest([string]$Id, [string]$Version) {
    $text = '{"id": "' + $Id + '", "name": "Installed ' + $Id + '", "version": "' + $Version + '", "targetGameBuild": "18342117", "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}]'
    if ($Id -ne 'velquarra.framework') { $text += ', "dependencies": {"velquarra.framework": ">=0.4.0"}, "loadAfter": ["velquarra.framework"]' }
    $text + '}'
}

function Write-BenchFile([string]$Path, [string]$Text) {
    $null = New-Item -ItemType Directory -Force -Path (Split-Path -Parent $Path)
    [System.IO.File]::WriteAllText($Path, $Text)
}

# Every fourth catalog mod installed at one of its versions, a hundred of
# them with a values file, the framework, one mod the catalog does not know
# and one broken manifest; half the mods enabled.
function New-BenchGame([string]$Dir, [int]$Count) {
    $root = New-TestGameRoot $Dir
    $mods = Join-ScriptPath $root @('Quendrix', 'Binaries', 'Win64', 'Mods')
    Write-BenchFile (Join-ScriptPath $mods @('VelquarraFramework', 'manifest.json')) (Get-BenchManifest 'velquarra.framework' '0.4.2')
    $modsTxt = New-Object System.Text.StringBuilder
    [void]$modsTxt.Append("VelquarraFramework : 1`n")
    for ($i = 0; $i -lt $Count; $i++) {
        $folder = 'Mod' + ($i * 4)
        Write-BenchFile (Join-ScriptPath $mods @($folder, 'manifest.json')) (Get-BenchManifest ('mod-' + ($i * 4)) ('1.' + ($i % 5) + '.0'))
        if ($i -lt 100) { Write-BenchFile (Join-ScriptPath $mods @($folder, 'config', 'settings.json')) '{"quality": "low", "hud": "on"}' }
        [void]$modsTxt.Append($folder + $(if ($i % 2) { " : 1`n" } else { " : 0`n" }))
    }
    Write-BenchFile (Join-ScriptPath $mods @('Unknown', 'manifest.json')) (Get-BenchManifest 'someone.unknown' '1.0.0')
    Write-BenchFile (Join-ScriptPath $mods @('Broken', 'manifest.json')) '{'
    Write-BenchFile (Join-ScriptPath $mods @('mods.txt')) $modsTxt.ToString()
    $root
}

# The three commands as the refresh runs them, straight: start, read both
# outputs whole, wait. Seconds.
function Measure-ExecutableCommands([string[][]]$Commands) {
    $watch = [System.Diagnostics.Stopwatch]::StartNew()
    foreach ($arguments in $Commands) {
        $info = New-Object System.Diagnostics.ProcessStartInfo
        $info.FileName = $Exe
        $info.Arguments = Join-CommandArguments $arguments
        $info.UseShellExecute = $false
        $info.CreateNoWindow = $true
        $info.RedirectStandardOutput = $true
        $info.RedirectStandardError = $true
        $process = [System.Diagnostics.Process]::Start($info)
        $errorRead = $process.StandardError.ReadToEndAsync()
        $null = $process.StandardOutput.ReadToEnd()
        $process.WaitForExit()
        $null = $errorRead.Result
        if ($process.ExitCode -ne 0) { throw "$($arguments[0]) exited with $($process.ExitCode): $($errorRead.Result)" }
        $process.Dispose()
    }
    $watch.Elapsed.TotalSeconds
}

function Get-Median([double[]]$Values) {
    $sorted = @($Values | Sort-Object)
    $middle = [math]::Floor($sorted.Count / 2)
    if ($sorted.Count % 2) { return $sorted[$middle] }
    ($sorted[$middle - 1] + $sorted[$middle]) / 2
}

function Format-Seconds([double]$Value) { $Value.ToString('0.000', [System.Globalization.CultureInfo]::InvariantCulture) + ' s' }

# Times $Rounds refreshes of the window (the last catalog, state and plan
# of the executable's commands; returns both medians, the grid's rows and
# the peak working set after the first round.
function Measure-Refresh([string]$GameRoot, [string[][]]$Commands) {
    $refresh = New-Object System.Collections.Generic.List[double]
    $executable = New-Object System.Collections.Generic.List[double]
    for ($round = 0; $round -lt $Rounds; $round++) {
        $script:GameRoot = $GameRoot
        $script:GameRootTextBox.Text = $GameRoot
        $watch = [System.Diagnostics.Stopwatch]::StartNew()
        Refresh-ManagerView
        if ($RealWindow) { [System.Windows.Forms.Application]::DoEvents() }
        $refresh.Add($watch.Elapsed.TotalSeconds)
        if ($round -eq 0) { $firstPeak = Get-PeakWorkingSet }
        $executable.Add((Measure-ExecutableCommands $Commands))
    }
    [pscustomobject]@{
        Refresh = Get-Median $refresh.ToArray()
        Fastest = ($refresh | Measure-Object -Minimum).Minimum
        Slowest = ($refresh | Measure-Object -Maximum).Maximum
        Executable = Get-Median $executable.ToArray()
        Rows = $script:Grid.Rows.Count
        FirstPeak = $firstPeak
    }
}

function Get-PeakWorkingSet {
    $process = [System.Diagnostics.Process]::GetCurrentProcess()
    $process.PeakWorkingSet64 / 1MB
}

$work = New-TestDirectory
$server = $null
try {
    Write-Host "making $Mods catalog mods and a game with $Installed installed ..."
    $site = Join-Path $work 'site'
    $null = New-Item -ItemType Directory -Path $site
    $catalogPath = Join-Path $site 'catalog.json'
    Write-BenchCatalog $catalogPath $Mods
    $game = New-BenchGame (Join-Path $work 'game') $Installed
    if ($RealWindow) {
        # The executable opens the path of a file: URL as written, unescaped.
        $benchUrl = 'file:///' + $catalogPath.TrimStart('/').Replace('\', '/')
    } else {
        $server = Start-TestHttpServer -Root $site
        $benchUrl = "$($server.Url)/catalog.json"
    }
    $catalogBytes = (Get-Item -LiteralPath $catalogPath).Length

    if ($RealWindow) {
        Add-Type -AssemblyName System.Windows.Forms
        Add-Type -AssemblyName System.Drawing
        [System.Windows.Forms.Application]::EnableVisualStyles()
    } else {
        . (Join-Path $testDir 'WindowStandIns.ps1')
    }
    Reset-WindowScriptState $work
    $env:LOCALAPPDATA = Join-Path $work 'appdata'
    $script:ManagerExe = $Exe
    $script:ManagerVersion = '0.0.0-bench'
    # The window's state lives in this script's scope: set after the reset.
    $script:CatalogUrl = $benchUrl
    Initialize-Form
    if ($RealWindow) {
        # The shown window queues its first refresh, as at start-up: wait for
        # it (it warms up what the timed refresh runs) and say how long the
        # window took from Show to a filled grid.
        $script:GameRootTextBox.Text = $game
        $opening = [System.Diagnostics.Stopwatch]::StartNew()
        $script:Form.Show()
        while ([string]$script:StatusLabel.Text -in @('', 'Refresh state...') -and $opening.Elapsed.TotalSeconds -lt 120) {
            [System.Windows.Forms.Application]::DoEvents()
            Start-Sleep -Milliseconds 10
        }
        Write-Host ("the shown window's own first refresh: {0}, status '{1}', {2} rows" -f (Format-Seconds $opening.Elapsed.TotalSeconds), $script:StatusLabel.Text, $script:Grid.Rows.Count)
    }

    $before = [System.Diagnostics.Process]::GetCurrentProcess().WorkingSet64 / 1MB
    $withRoot = Measure-Refresh $game @(
        @('catalog-url', $benchUrl), @('catalog-state-url', $game, $benchUrl), @('launch-plan-url', $game, $benchUrl))
    $peakWithRoot = Get-PeakWorkingSet
    $catalogOnly = Measure-Refresh '' @(, @('catalog-url', $benchUrl))
    $peak = Get-PeakWorkingSet

    $where = if ($RealWindow) { 'the real window, catalog from a file: URL' } else { 'the stand-ins, catalog served on 127.0.0.1' }
    Write-Host ("refresh, {0} catalog mods ({1:0.0} MB), {2} installed, on {3}, {4} round(s), median:" -f $Mods, ($catalogBytes / 1e6), $Installed, $where, $Rounds)
    Write-Host ("  with a game root:      window {0} (fastest {1}, slowest {2}), executable's three commands {3}, difference {4}, {5} rows" -f
        (Format-Seconds $withRoot.Refresh), (Format-Seconds $withRoot.Fastest), (Format-Seconds $withRoot.Slowest),
        (Format-Seconds $withRoot.Executable), (Format-Seconds ($withRoot.Refresh - $withRoot.Executable)), $withRoot.Rows)
    Write-Host ("  without a game root:   window {0} (fastest {1}, slowest {2}), executable's catalog-url {3}, difference {4}, {5} rows" -f
        (Format-Seconds $catalogOnly.Refresh), (Format-Seconds $catalogOnly.Fastest), (Format-Seconds $catalogOnly.Slowest),
        (Format-Seconds $catalogOnly.Executable), (Format-Seconds ($catalogOnly.Refresh - $catalogOnly.Executable)), $catalogOnly.Rows)
    Write-Host ("  working set of this PowerShell: {0:0} MB before the timed rounds; peak {1:0} MB after the first, {2:0} MB after the rounds with a game root, {3:0} MB after all" -f
        $before, $withRoot.FirstPeak, $peakWithRoot, $peak)
} finally {
    if ($RealWindow -and $null -ne $script:Form) { $script:Form.Close() }
    Stop-TestHttpServer $server
    Remove-Item -Recurse -Force -LiteralPath $work -ErrorAction SilentlyContinue
}
