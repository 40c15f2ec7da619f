# The log, the error report text and files, the error roads of actions and of
# start-up, and the support report against the real executable.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
. (Get-WindowScriptDefinitions)
. (Join-Path $PSScriptRoot 'FormStandIns.ps1')

$script:ManagerExe = Get-TestManagerExe
$script:Work = New-TestDirectory
$script:Utf8 = New-Object System.Text.UTF8Encoding $false

# Every clock read of the reports sees one fixed second.
$script:FixedNow = [datetime]::new(2026, 3, 4, 5, 6, 7, [System.DateTimeKind]::Utc)
function Get-Date { $script:FixedNow }

# A fresh per-user folder and script state for each case; returns the
# support folder the reports must land in.
function Use-ReportState([string]$GameRoot = '') {
    Use-StandInWindow
    $base = Join-Path $script:Work ([guid]::NewGuid().ToString('N'))
    New-Item -ItemType Directory -Path $base | Out-Null
    $env:LOCALAPPDATA = $base
    $script:ManagerExe = Get-TestManagerExe
    $script:GameRoot = $GameRoot
    $script:DownloadCache = '/cache'
    $script:CatalogUrl = 'https://catalog.example.invalid/api/v1/catalog.json'
    $script:ManagerReleaseUrl = 'https://catalog.example.invalid/api/v1/manager/latest.json'
    $script:Dialogs = New-Object System.Collections.Generic.List[object]
    $script:Boxes = New-Object System.Collections.Generic.List[object]
    Join-Path (Join-Path $base 'vqmodmanager') 'support'
}
function Show-ErrorReportDialog([string]$Message, [string]$ReportText) { $script:Dialogs.Add(@{ Kind = 'error'; Text = $ReportText }) }
function Show-SupportReportDialog([string]$ReportPath, [string]$ReportText) { $script:Dialogs.Add(@{ Kind = 'support'; Path = $ReportPath; Text = $ReportText }) }
function Show-ErrorMessageBox([string]$Text, [bool]$Owned) { $script:Boxes.Add(@{ Text = $Text; Owned = $Owned }) }

# A LOCALAPPDATA under which no folder can be made: it is a file.
function Use-UnwritableSupportFolder {
    $blocker = Join-Path $script:Work ([guid]::NewGuid().ToString('N'))
    [System.IO.File]::WriteAllText($blocker, 'not a folder')
    $env:LOCALAPPDATA = $blocker
}

Test 'log lines: their format, the last 300 in memory and every line in the log box' {
    Use-ReportState | Out-Null
    for ($i = 1; $i -le 301; $i++) { Append-Log "line $i" }
    Assert-Equal 300 $script:LogLines.Count 'kept in memory:'
    Assert-Equal '[2026-03-04 05:06:07] line 2' $script:LogLines[0] 'oldest kept:'
    Assert-Equal '[2026-03-04 05:06:07] line 301' $script:LogLines[299] 'newest:'
    $boxLines = $script:LogTextBox.Text -split "`r`n"
    Assert-Equal 302 $boxLines.Count 'log box lines, each ended by CR LF:'
    Assert-Equal '[2026-03-04 05:06:07] line 1' $boxLines[0]
    $report = New-ErrorReportText 'Refresh state' 'boom' ''
    $logPart = @(($report -split "`r`nRecent launcher log`r`n")[1] -split "`r`n")
    Assert-Equal @($script:LogLines) $logPart 'the report holds the last 300:'
}

Test 'log lines: line breaks and tabs as spaces, other controls and bidi controls as a stand-in' {
    Use-ReportState | Out-Null
    $stand = [string][char]0xFFFD
    $cases = @(
        @{ Text = "Mod`r`n[2026-01-01 00:00:00] forged"; Want = 'Mod [2026-01-01 00:00:00] forged' }
        @{ Text = "a$([char]0)b$([char]0x1B)c$([char]0x7F)d$([char]0x85)e$([char]0x9F)"; Want = "a${stand}b${stand}c${stand}d e$stand" }
        @{ Text = "evil$([char]0x202E)txt.exe$([char]0x2066)x$([char]0x200F)"; Want = "evil${stand}txt.exe${stand}x$stand" }
        @{ Text = "tab`there`nlf`rcr, caf$([char]0xE9) ok"; Want = "tab here lf cr, caf$([char]0xE9) ok" }
        @{ Text = ''; Want = '' }
    )
    foreach ($case in $cases) {
        $script:LogLines.Clear()
        Append-Log $case.Text
        Assert-Equal "[2026-03-04 05:06:07] $($case.Want)" $script:LogLines[0]
    }
    $boxLines = $script:LogTextBox.Text -split "`r`n"
    Assert-Equal 6 $boxLines.Count 'five box lines, each ended by CR LF:'
}

# A mod folder or a path with a line break in it would start a forged line
# in the report a player sends for support, or in the status line.
Test 'the status line and every system fact of an error report stay one line each' {
    $forged = "Evil`r`n[2026-01-01 00:00:00] forged$([char]0x202E)"
    $shown = "Evil [2026-01-01 00:00:00] forged$([char]0xFFFD)"
    $game = New-TestGameRoot (Join-Path $script:Work 'forged-game')
    New-Item -ItemType Directory -Force -Path (Join-Path $game "Quendrix/Binaries/Win64/Mods/$forged") | Out-Null
    Use-ReportState $game | Out-Null
    $script:DownloadCache = "/cache`nos: forged"
    Set-Status "Started Velquarra from $forged"
    Assert-Equal "Started Velquarra from $shown" ([string]$script:StatusLabel.Text) 'status line'
    Assert-Equal "Started Velquarra from $shown" (Get-StatusText) 'status text'
    $report = New-ErrorReportText 'Refresh state' 'boom' ''
    $system = @((($report -split "`r`nSystem`r`n")[1] -split "`r`n`r`nRecent launcher log")[0] -split "`r`n")
    Assert-Equal 17 $system.Count "system lines: $($system -join ' | ')"
    Assert-True ($system -contains "installedModFolders: $shown") ($system -join ' | ')
    Assert-True ($system -contains 'downloadCache: /cache os: forged') ($system -join ' | ')
}

Test 'log and status before the window exists' {
    Use-ReportState | Out-Null
    $script:StatusLabel = $null
    $script:LogTextBox = $null
    Set-Status 'Starting'
    Assert-Equal @('[2026-03-04 05:06:07] Starting') @($script:LogLines)
}

Test 'error report text for a blank game root, byte for byte, with a multi-line error' {
    Use-ReportState '' | Out-Null
    $script:ManagerExe = '/opt/vq/vqmodmanager'
    Append-Log 'first'
    Append-Log 'second'
    $launcher = (Get-BasicSupportContext).managerLauncher
    $message = "install-failed: it broke`r`n`r`nHint: try again`r`nInstall failure diagnostics"
    $want = @(
        'Velquarra Mod Manager error report'
        ''
        'Action: Install selected mods'
        "Error: $message"
        'Saved report: /support/launcher-error-x.txt'
        ''
        'System'
        'timestamp: 2026-03-04T05:06:07Z'
        'managerExe: /opt/vq/vqmodmanager'
        "managerLauncher: $launcher"
        "powershell: $($PSVersionTable.PSVersion)"
        'os: '
        'machine: '
        'totalMemoryGb: '
        'gpu: '
        'gameRoot: '
        'gameRootLooksValid: False'
        'win64Path: '
        'modsPath: '
        'modsTxtExists: False'
        'installedModFolders: '
        'downloadCache: /cache'
        'catalogUrl: https://catalog.example.invalid/api/v1/catalog.json'
        'managerReleaseUrl: https://catalog.example.invalid/api/v1/manager/latest.json'
        ''
        'Recent launcher log'
        '[2026-03-04 05:06:07] first'
        '[2026-03-04 05:06:07] second'
    ) -join "`r`n"
    Assert-Equal $want (New-ErrorReportText 'Install selected mods' $message '/support/launcher-error-x.txt')
    $withoutPath = New-ErrorReportText 'Install selected mods' 'x' ''
    Assert-True (-not $withoutPath.Contains('Saved report:')) 'no path, no "Saved report" line'
    Assert-True ($withoutPath.Contains("Error: x`r`n`r`nSystem`r`n")) 'the empty line follows the error'
}

Test 'support context: the game root facts; the system queries, absent here, stay empty' {
    $game = New-TestGameRoot (Join-Path $script:Work 'context-game')
    $mods = Join-Path $game 'Quendrix/Binaries/Win64/Mods'
    New-Item -ItemType Directory -Force -Path (Join-Path $mods 'b-mod'), (Join-Path $mods 'A-mod'), (Join-Path $mods '.vqmodmanager-staging') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $mods 'mods.txt'), "A-mod : 1`n")
    $notGame = Join-Path $script:Work 'context-not-game'
    New-Item -ItemType Directory -Force -Path $notGame | Out-Null
    $cases = @(
        @{ Root = $game; Valid = $true; Txt = $true; Folders = @('.vqmodmanager-staging', 'A-mod', 'b-mod'); Win64 = [System.IO.Path]::Combine($game, 'Quendrix', 'Binaries', 'Win64') }
        @{ Root = $notGame; Valid = $false; Txt = $false; Folders = @(); Win64 = [System.IO.Path]::Combine($notGame, 'Quendrix', 'Binaries', 'Win64') }
        @{ Root = ''; Valid = $false; Txt = $false; Folders = @(); Win64 = '' }
    )
    foreach ($case in $cases) {
        Use-ReportState $case.Root | Out-Null
        $context = Get-BasicSupportContext
        Assert-Equal @('timestamp', 'managerExe', 'managerLauncher', 'powershell', 'os', 'machine', 'totalMemoryGb', 'gpu',
            'gameRoot', 'gameRootLooksValid', 'win64Path', 'modsPath', 'modsTxtExists', 'installedModFolders',
            'downloadCache', 'catalogUrl', 'managerReleaseUrl') @($context.Keys) 'fields in order:'
        Assert-Equal @('', '', '', '') @($context.os, $context.machine, [string]$context.totalMemoryGb, $context.gpu) 'system fields:'
        Assert-Equal $case.Valid $context.gameRootLooksValid "$($case.Root) looks valid:"
        Assert-Equal $case.Txt $context.modsTxtExists "$($case.Root) mods.txt:"
        Assert-Equal $case.Folders @($context.installedModFolders) "$($case.Root) folders:"
        Assert-Equal $case.Win64 $context.win64Path "$($case.Root) win64:"
        $wantMods = if ($case.Win64) { [System.IO.Path]::Combine($case.Win64, 'Mods') } else { '' }
        Assert-Equal $wantMods $context.modsPath "$($case.Root) mods:"
    }
}

# The system queries as Windows answers them, each case with one query that
# fails: only that query's fields stay empty. Run under a comma culture, as
# the report's numbers must not follow it.
Test 'support context: the system facts as the queries give them, a failed query leaving only its own fields empty' {
    $script:CimAnswers = @{
        Win32_OperatingSystem = [pscustomobject]@{ Caption = 'Windows 11 Pro'; Version = '10.0.22631'; BuildNumber = '22631' }
        Win32_ComputerSystem = [pscustomobject]@{ Manufacturer = 'Maker'; Model = 'Model 7'; TotalPhysicalMemory = [uint64]17094524928 }
        Win32_VideoController = @([pscustomobject]@{ Name = 'GPU One' }, [pscustomobject]@{ Name = ' ' }, [pscustomobject]@{ Name = 'GPU Two' })
    }
    function script:Get-CimInstance([string]$ClassName) {
        if ($ClassName -eq $script:FailingClass) { throw "query $ClassName failed" }
        $script:CimAnswers[$ClassName]
    }
    $all = @('Windows 11 Pro 10.0.22631 build 22631', 'Maker Model 7', '15.92', 'GPU One; GPU Two')
    $cases = @(
        @{ Failing = ''; Want = $all }
        @{ Failing = 'Win32_OperatingSystem'; Want = @('', $all[1], $all[2], $all[3]) }
        @{ Failing = 'Win32_ComputerSystem'; Want = @($all[0], '', '', $all[3]) }
        @{ Failing = 'Win32_VideoController'; Want = @($all[0], $all[1], $all[2], '') }
    )
    $culture = [System.Threading.Thread]::CurrentThread.CurrentCulture
    try {
        [System.Threading.Thread]::CurrentThread.CurrentCulture = [System.Globalization.CultureInfo]::GetCultureInfo('de-DE')
        foreach ($case in $cases) {
            Use-ReportState | Out-Null
            $script:FailingClass = $case.Failing
            $context = Get-BasicSupportContext
            Assert-Equal $case.Want @($context.os, $context.machine, (Format-SupportContextValue $context.totalMemoryGb), $context.gpu) "failing '$($case.Failing)':"
        }
        $script:FailingClass = ''
        $report = New-ErrorReportText 'Refresh state' 'boom' ''
        Assert-True ($report.Contains("`r`ntotalMemoryGb: 15.92`r`ngpu: GPU One; GPU Two`r`n")) $report
    } finally {
        [System.Threading.Thread]::CurrentThread.CurrentCulture = $culture
        Remove-Item -LiteralPath Function:\Get-CimInstance -ErrorAction SilentlyContinue
    }
}

# A broken management service: the computer query never answers unless
# the caller gives it a time limit, and then fails when that runs out, as
# a CIM query does.
Test 'support context: every system query has a time limit, and one that never answers leaves only its fields empty' {
    $script:CimAsked = New-Object System.Collections.Generic.List[string]
    function script:Get-CimInstance([string]$ClassName, [uint32]$OperationTimeoutSec = 0) {
        $script:CimAsked.Add("$ClassName $OperationTimeoutSec")
        if ($OperationTimeoutSec -eq 0) { throw "query $ClassName without a time limit would wait forever" }
        if ($ClassName -eq 'Win32_ComputerSystem') {
            Start-Sleep -Seconds $OperationTimeoutSec
            throw 'The operation has timed out.'
        }
        if ($ClassName -eq 'Win32_OperatingSystem') { return [pscustomobject]@{ Caption = 'Windows 11 Pro'; Version = '10.0.22631'; BuildNumber = '22631' } }
        [pscustomobject]@{ Name = 'GPU One' }
    }
    try {
        Use-ReportState | Out-Null
        $script:SystemQueryTimeoutSec = 1
        $clock = [System.Diagnostics.Stopwatch]::StartNew()
        $context = Get-BasicSupportContext
        $clock.Stop()
        Assert-Equal @('Win32_OperatingSystem 1', 'Win32_ComputerSystem 1', 'Win32_VideoController 1') @($script:CimAsked) 'queries asked:'
        Assert-Equal @('Windows 11 Pro 10.0.22631 build 22631', '', '', 'GPU One') @($context.os, $context.machine, [string]$context.totalMemoryGb, $context.gpu) 'system fields:'
        Assert-True ($clock.ElapsedMilliseconds -lt 5000) "the report took $($clock.ElapsedMilliseconds) ms"
    } finally {
        $script:SystemQueryTimeoutSec = 5
        Remove-Item -LiteralPath Function:\Get-CimInstance -ErrorAction SilentlyContinue
    }
}

Test 'error report files: time-stamped name, UTF-8 without BOM, the later one within a second wins' {
    $support = Use-ReportState
    $first = Save-ErrorReport 'Refresh state' 'first failure'
    $second = Save-ErrorReport 'Refresh state' "second failure: caf$([char]0xE9)"
    $path = Join-Path $support 'launcher-error-20260304-050607.txt'
    Assert-Equal $path $first.Path
    Assert-Equal $path $second.Path
    Assert-Equal @('launcher-error-20260304-050607.txt') @(Get-ChildItem -LiteralPath $support | ForEach-Object Name) 'files:'
    $bytes = [System.IO.File]::ReadAllBytes($path)
    Assert-True (-not ($bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF)) 'no byte-order mark'
    Assert-Equal $second.Text ($script:Utf8.GetString($bytes)) 'file holds the second report:'
    Assert-True ($second.Text.Contains("Saved report: $path`r`n")) 'the report names its own file'
}

Test 'an action error: status, log, saved report and the dialog' {
    $support = Use-ReportState
    Show-Error "line one`r`nline two" 'Enable selected mods'
    Assert-Equal 'Error' $script:StatusLabel.Text
    Assert-Equal 1 $script:Dialogs.Count 'dialogs:'
    $text = $script:Dialogs[0].Text
    $path = Join-Path $support 'launcher-error-20260304-050607.txt'
    Assert-Equal $text ([System.IO.File]::ReadAllText($path)) 'the dialog shows the saved text:'
    Assert-True ($text.Contains("Action: Enable selected mods`r`nError: line one`r`nline two`r`n")) 'action and whole message'
    Assert-True ($text.EndsWith("[2026-03-04 05:06:07] Error`r`n[2026-03-04 05:06:07] line one line two")) 'the status and message lines end the log part, the message as one line'
    Assert-Equal "[2026-03-04 05:06:07] Error report saved: $path" $script:LogLines[$script:LogLines.Count - 1] 'last log line:'
    Assert-Equal 0 $script:Boxes.Count 'no message box:'

    Use-ReportState | Out-Null
    Show-Error 'plain'
    Assert-True ($script:Dialogs[0].Text.Contains('Action: Unknown action')) 'default action'
}

Test 'an action error when the support folder cannot be created' {
    Use-ReportState | Out-Null
    Use-UnwritableSupportFolder
    Show-Error 'catalog-url failed' 'Refresh state'
    Assert-Equal 0 $script:Dialogs.Count 'no dialog:'
    Assert-Equal 1 $script:Boxes.Count 'boxes:'
    Assert-True $script:Boxes[0].Owned 'owned by the window'
    Assert-True ($script:Boxes[0].Text.StartsWith("catalog-url failed`r`n`r`nCould not write error report: ")) $script:Boxes[0].Text
    Assert-Equal 'Error' $script:StatusLabel.Text
}

Test 'a start-up error: report with the action "Start manager" and a box without owner' {
    $support = Use-ReportState
    Show-BootstrapError 'Could not find vqmodmanager.exe.'
    $path = Join-Path $support 'launcher-error-20260304-050607.txt'
    Assert-Equal 1 $script:Boxes.Count 'boxes:'
    Assert-Equal $false $script:Boxes[0].Owned 'owner:'
    Assert-Equal "Velquarra Mod Manager could not start.`r`n`r`nCould not find vqmodmanager.exe.`r`n`r`nReport saved:`r`n$path" $script:Boxes[0].Text
    Assert-True ([System.IO.File]::ReadAllText($path).Contains("Action: Start manager`r`nError: Could not find vqmodmanager.exe.")) 'saved report'

    Use-ReportState | Out-Null
    Use-UnwritableSupportFolder
    Show-BootstrapError 'Could not find vqmodmanager.exe.'
    $text = $script:Boxes[0].Text
    Assert-True ($text.StartsWith("Velquarra Mod Manager could not start.`r`n`r`nCould not find vqmodmanager.exe.`r`n`r`nCould not write error report: ")) $text
    Assert-True (-not $text.Contains('Report saved:')) 'no saved path'
}

# The support report from the real executable: a served catalog and release
# give "ok" true; a release document that is not there gives "ok" false.
$script:Server = Start-TestHttpServer -Root $script:Work
try {
    $catalogFile = New-TestCatalogSite -Dir $script:Work -BaseUrl "$($script:Server.Url)/site"
    $release = '{"schema": "vqmods.manager-release.v1", "generatedAt": "2024-06-01T12:00:00Z", "release": {"name": "vqmodmanager", "version": "0.1.24", "channel": "stable", "dependencies": {}, "platforms": [{"id": "windows-x64", "label": "Windows 64-bit", "downloadUrl": "https://example.invalid/vqmodmanager-0.1.24.zip", "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}], "catalogUrl": "https://example.invalid/catalog.json", "notes": []}}'
    [System.IO.File]::WriteAllText((Join-Path $script:Work 'site/release.json'), $release)
    $supportGame = New-TestGameRoot (Join-Path $script:Work 'support-game')

    Test 'support report: saved as JSON and shown, with "ok" true and false' {
        $cases = @(
            @{ Release = "$($script:Server.Url)/site/release.json"; Ok = $true; Status = 'Support report saved: {0}' }
            @{ Release = "$($script:Server.Url)/site/missing-release.json"; Ok = $false; Status = 'Support report saved with issue details: {0}' }
        )
        foreach ($case in $cases) {
            $support = Use-ReportState $supportGame
            $script:CatalogUrl = "$($script:Server.Url)/site/catalog.json"
            $script:ManagerReleaseUrl = $case.Release
            Export-SupportReport
            $path = Join-Path $support 'support-report-20260304-050607.json'
            Assert-Equal ($case.Status -f $path) $script:StatusLabel.Text
            $bytes = [System.IO.File]::ReadAllBytes($path)
            Assert-True ($bytes[0] -ne 0xEF) 'no byte-order mark'
            $saved = $script:Utf8.GetString($bytes) | ConvertFrom-Json
            Assert-Equal $case.Ok $saved.ok 'saved ok:'
            Assert-Equal 'vqmodmanager.support-report.v1' $saved.schema
            Assert-Equal $supportGame $saved.gameRoot
            Assert-True ($null -ne $saved.catalogState.value.runtime) 'nested sections survive the round trip'
            Assert-Equal 1 $script:Dialogs.Count 'dialogs:'
            Assert-Equal $path $script:Dialogs[0].Path
            Assert-Equal ($script:Utf8.GetString($bytes)) $script:Dialogs[0].Text 'the dialog shows the saved JSON:'
        }
    }
} finally {
    Stop-TestHttpServer $script:Server
}

Test 'support report needs an entered game root and writes nothing without one' {
    $support = Use-ReportState '   '
    Assert-Throws { Export-SupportReport } -Message 'Enter or select a Velquarra install folder first.' | Out-Null
    Assert-True (-not (Test-Path -LiteralPath $support)) 'no support folder'
    Assert-Equal 0 $script:Dialogs.Count 'dialogs:'
}

# The compiled process-wide handler, built here with a stand-in for the
# message box (Windows Forms is not there off Windows) and at the language
# level of Windows PowerShell 5.1's compiler, raised once on a thread without
# a PowerShell runspace and once on this one.
Test 'the process-wide handler saves the whole report with and without a runspace on its thread' {
    $game = New-TestGameRoot (Join-Path $script:Work 'crash-game')
    $mods = Join-Path $game 'Quendrix/Binaries/Win64/Mods'
    New-Item -ItemType Directory -Force -Path (Join-Path $mods 'b-mod'), (Join-Path $mods 'A-mod') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $mods 'mods.txt'), "A-mod : 1`n")
    $support = Use-ReportState '/first/root'
    Append-Log 'before the crash'
    $source = $script:ProcessExceptionHandlerSource.Replace('using System.Windows.Forms;', '') + @'
public enum MessageBoxButtons { OK }
public enum MessageBoxIcon { Error }
public static class MessageBox
{
    public static string LastText;
    public static void Show(string text, string caption, MessageBoxButtons buttons, MessageBoxIcon icon) { LastText = text; }
}
public static class VqmHandlerTrigger
{
    public static void Raise(object exception, bool onNewThread)
    {
        System.Reflection.MethodInfo method = typeof(VqmProcessExceptionHandler).GetMethod("OnUnhandledException",
            System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static);
        object[] args = new object[] { null, new UnhandledExceptionEventArgs(exception, false) };
        if (!onNewThread) { method.Invoke(null, args); return; }
        System.Threading.Thread thread = new System.Threading.Thread(() => method.Invoke(null, args));
        thread.Start();
        thread.Join();
    }
}
'@
    Add-Type -TypeDefinition $source -CompilerOptions '-langversion:5'
    $script:ScriptRoad = New-Object System.Collections.Generic.List[string]
    $launcher = (Get-BasicSupportContext).managerLauncher
    [VqmProcessExceptionHandler]::Register({ param([string]$Message) $script:ScriptRoad.Add($Message) }, $support, $script:LogLines,
        $launcher, [string]$PSVersionTable.PSVersion, (Get-ReportStateVariables))
    # The handler reads the values current at the crash, not at registration.
    $script:GameRoot = $game

    $exception = New-Object System.InvalidOperationException 'worker failed'
    [VqmHandlerTrigger]::Raise($exception, $true)
    $file = @(Get-ChildItem -LiteralPath $support -Filter 'launcher-error-*.txt')
    Assert-Equal 1 $file.Count 'report files:'
    $bytes = [System.IO.File]::ReadAllBytes($file[0].FullName)
    Assert-True ($bytes[0] -ne 0xEF) 'no byte-order mark'
    # The script's own report for the same state, with the compiled one's
    # clock: the two agree byte for byte.
    $want = New-ErrorReportText 'Unhandled process exception' $exception.ToString() $file[0].FullName
    $got = $script:Utf8.GetString($bytes)
    $stamp = [regex]::Match($got, "`r`ntimestamp: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ`r`n")
    Assert-True $stamp.Success 'a UTC timestamp'
    Assert-Equal $want ([regex]::Replace($got, "`r`ntimestamp: [^`r]*`r`n", "`r`ntimestamp: 2026-03-04T05:06:07Z`r`n"))
    Assert-True ($got.Contains("`r`ninstalledModFolders: A-mod; b-mod`r`n")) 'the game root facts are there'
    Assert-Equal "Velquarra Mod Manager hit an unhandled process exception.`r`n`r`nReport saved:`r`n$($file[0].FullName)" ([MessageBox]::LastText)
    Assert-Equal 0 $script:ScriptRoad.Count 'the script block is not run without a runspace:'

    [VqmHandlerTrigger]::Raise($null, $false)
    Assert-Equal @('Unhandled process exception.') @($script:ScriptRoad) 'with a runspace the script road runs:'
}

Remove-Item -Recurse -Force -LiteralPath $script:Work
Complete-Tests
