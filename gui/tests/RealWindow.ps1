# Checks of the window inside the real Windows Forms, run by the Windows
# build of PowerShell 7 under wine on a virtual display (the test
# tests/window/window_wine.py starts it; run.ps1 does not, since Windows Forms
# is not there under pwsh on Linux). The script's own functions are loaded as
# in the other tests; the commands are replaced where an action would run one.
#
# Where a check needs real input (a key on a message box, a click on a
# button) it asks the test for it: a request file "NNN.json" in -Requests,
# which the test answers with xdotool and a file "NNN.done".
param(
    [Parameter(Mandatory = $true)][string]$Requests,
    [Parameter(Mandatory = $true)][string]$Work,
    [Parameter(Mandatory = $true)][string]$Exe
)

. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
[System.Windows.Forms.Application]::EnableVisualStyles()
. (Get-WindowScriptDefinitions)
$script:RealInvokeManagerJson = ${function:Invoke-ManagerJson}
$script:RealRefreshManagerView = ${function:Refresh-ManagerView}

$env:LOCALAPPDATA = Join-Path $Work 'appdata'
$script:RequestCount = 0

# Asks the test for real input; gives the path of the file that says it was
# sent.
function Send-DriverRequest([hashtable]$Request) {
    $script:RequestCount++
    $name = '{0:D3}' -f $script:RequestCount
    $path = Join-Path $Requests "$name.json"
    [System.IO.File]::WriteAllText("$path.tmp", (ConvertTo-Json -InputObject $Request -Compress))
    [System.IO.File]::Move("$path.tmp", $path)
    Join-Path $Requests "$name.done"
}

# Waits for the test to answer a request, handling the window's events
# meanwhile only with -Pump (without it the window is as blocked as during a
# command).
function Wait-DriverDone([string]$DonePath, [switch]$Pump) {
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    while (-not [System.IO.File]::Exists($DonePath)) {
        if ($clock.Elapsed.TotalSeconds -gt 30) { throw "the test did not answer $DonePath" }
        if ($Pump) { [System.Windows.Forms.Application]::DoEvents() }
        Start-Sleep -Milliseconds 20
    }
}

# Handles the window's events until the condition holds.
function Wait-WindowCondition([scriptblock]$Condition, [string]$What) {
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    while (-not (& $Condition)) {
        if ($clock.Elapsed.TotalSeconds -gt 30) { throw "timed out waiting for $What" }
        [System.Windows.Forms.Application]::DoEvents()
        Start-Sleep -Milliseconds 20
    }
}

function Get-ControlName($Control) {
    $text = [string]$Control.Text
    if ($text.Length -gt 24) { $text = $text.Substring(0, 24) + '...' }
    '{0} "{1}"' -f $Control.GetType().Name, $text
}

# Every visible control inside its container's client area, and no two of
# them overlapping; a group box counts as one control, its contents checked
# inside it.
function Get-LayoutFaults($Container) {
    $faults = New-Object System.Collections.Generic.List[string]
    $area = $Container.ClientRectangle
    $controls = @($Container.Controls | Where-Object { $_.Visible })
    foreach ($control in $controls) {
        if (-not $area.Contains($control.Bounds)) {
            $faults.Add(('{0} at {1} leaves the client area {2} of {3}' -f (Get-ControlName $control), $control.Bounds, $area, (Get-ControlName $Container)))
        }
        if ($control -is [System.Windows.Forms.GroupBox]) {
            foreach ($fault in (Get-LayoutFaults $control)) { $faults.Add($fault) }
        }
    }
    for ($i = 0; $i -lt $controls.Count; $i++) {
        for ($j = $i + 1; $j -lt $controls.Count; $j++) {
            if ($controls[$i].Bounds.IntersectsWith($controls[$j].Bounds)) {
                $faults.Add(('{0} at {1} overlaps {2} at {3}' -f (Get-ControlName $controls[$i]), $controls[$i].Bounds,
                        (Get-ControlName $controls[$j]), $controls[$j].Bounds))
            }
        }
    }
    , $faults.ToArray()
}

function Find-FormButton([string]$Text) {
    foreach ($control in $script:Form.Controls) {
        if ($control -is [System.Windows.Forms.Button] -and $control.Text -ceq $Text) { return $control }
    }
    throw "no button $Text"
}

# The compiled handler has to be registered before any form exists.
Test 'the process-wide crash handler is compiled, without the fallback line' {
    Reset-WindowScriptState
    Register-UnhandledExceptionHandlers
    $fallback = @($script:LogLines | Where-Object { $_ -like '*without its compiled form*' })
    Assert-Equal 0 $fallback.Count "fallback lines: $($fallback -join ' | ')"
    Assert-True ($null -ne ('VqmProcessExceptionHandler' -as [type])) 'the compiled handler type exists'
}

# From here on an error that reaches the window's error road is recorded, not
# shown: a modal dialog nobody answers would stop the run.
$script:ShownErrors = New-Object System.Collections.Generic.List[string]
function Show-Error([string]$Message, [string]$Action = 'Unknown action') { $script:ShownErrors.Add("${Action}: $Message") }

# The window as start-up builds it, filled from the self-test's fixed state
# instead of the executable.
Reset-WindowScriptState (Join-Path $Work 'script')
$script:ManagerVersion = '0.0.0-check'
$script:Game = New-TestGameRoot (Join-Path $Work 'game')
$script:Commands = New-Object System.Collections.Generic.List[string]
$script:UseRealManager = $false
function Invoke-ManagerJson([string[]]$Arguments, [switch]$Unparsed) {
    if ($script:UseRealManager) { return (& $script:RealInvokeManagerJson $Arguments -Unparsed:$Unparsed) }
    $script:Commands.Add($Arguments -join ' ')
    $null
}
function Refresh-ManagerView {
    $script:State = New-SelfTestState
    Populate-ModGrid
    Set-Status 'Ready to launch.'
}
Initialize-Form
$script:GameRootTextBox.Text = $script:Game
$script:CacheTextBox.Text = Join-Path $Work 'cache'
$script:ManagerExeLabel.Text = 'Manager executable: C:\Velquarra Mod Manager\vqmodmanager.exe'
$script:Form.Show()
Wait-WindowCondition { $script:Grid.Rows.Count -eq 3 } 'the first refresh'

Test 'the main window at its minimum, default and a large size: every control inside, none overlapping' {
    $minimum = $script:Form.MinimumSize
    foreach ($size in @($minimum, (New-Object System.Drawing.Size(1180, 760)), (New-Object System.Drawing.Size(1900, 1000)))) {
        $script:Form.Size = $size
        [System.Windows.Forms.Application]::DoEvents()
        Assert-Equal "$size" "$($script:Form.Size)" 'window size:'
        $faults = Get-LayoutFaults $script:Form
        Assert-Equal 0 $faults.Count "at $size (client $($script:Form.ClientSize)):`n      $($faults -join "`n      ")"
    }
    # The grid takes up the change of height, between the group and the buttons.
    $script:Form.Size = $minimum
    [System.Windows.Forms.Application]::DoEvents()
    $small = $script:Grid.Height
    $script:Form.Size = New-Object System.Drawing.Size(1900, 1000)
    [System.Windows.Forms.Application]::DoEvents()
    Assert-Equal ($small + 1000 - $minimum.Height) $script:Grid.Height 'grid height at 1900 x 1000:'
    $script:Form.Size = New-Object System.Drawing.Size(1180, 760)
    [System.Windows.Forms.Application]::DoEvents()
}

Test 'a refresh with the real executable fills the grid with the example''s rows' {
    $example = Join-Path $Work 'example-game'
    Copy-Item -Recurse -LiteralPath (Join-Path $script:RepoRoot 'examples/game') -Destination $example
    $catalog = (Join-Path $script:RepoRoot 'examples/catalog/catalog.json').Replace('\', '/')
    $script:ManagerExe = $Exe
    $script:CatalogUrl = 'file:///' + $catalog
    $script:GameRootTextBox.Text = $example
    $script:UseRealManager = $true
    try {
        Invoke-UiAction 'Refresh state' { & $script:RealRefreshManagerView }
    } finally {
        $script:UseRealManager = $false
        $script:GameRootTextBox.Text = $script:Game
    }
    Assert-Equal 0 $script:ShownErrors.Count "errors: $(@($script:ShownErrors) -join ' | ')"
    $rows = @(foreach ($row in $script:Grid.Rows) {
            '{0} {1} {2}' -f $row.Cells['Source'].Value, $row.Cells['Id'].Value, $row.Cells['Status'].Value
        })
    Assert-Equal @('Catalog alpha not-installed', 'Catalog beta not-installed', 'Local example.hello-world unknown-installed') $rows 'rows:'
    Assert-True ((Get-StatusText) -match '^Launch blocked by \d+ issue\(s\)\.$') "status '$(Get-StatusText)'"
}

Test 'the log box past 40,000 characters still ends with the last line' {
    $filler = 'x' * 80
    $i = 0
    while ($script:LogTextBox.TextLength -le 40000) {
        $i++
        Append-Log "log line $i $filler"
    }
    Append-Log 'the last log line'
    Assert-True ($script:LogTextBox.TextLength -gt 40000) "log box length $($script:LogTextBox.TextLength)"
    Assert-True ($script:LogTextBox.Text.EndsWith("] the last log line`r`n")) 'the log box ends with the last line'
}

# Opens a report dialog and reads it once it has the focus: a timer runs in
# the dialog's own message loop, has a picture of it saved and closes it.
function Get-ReportDialogState([string]$Title, [scriptblock]$Open, [string]$Picture) {
    $script:Dialog = @{ Title = $Title; Picture = $Picture; Ticks = 0; State = $null; Error = $null }
    $script:DialogTimer = New-Object System.Windows.Forms.Timer
    $script:DialogTimer.Interval = 50
    $script:DialogTimer.Add_Tick({
        try {
            $script:Dialog.Ticks++
            $dialog = [System.Windows.Forms.Form]::ActiveForm
            $open = $null -ne $dialog -and $dialog.Text -ceq $script:Dialog.Title -and $dialog.ContainsFocus
            if (-not $open -and $script:Dialog.Ticks -lt 400) { return }
            $script:DialogTimer.Stop()
            if (-not $open) { throw "the dialog did not open with the focus" }
            $box = @($dialog.Controls | Where-Object { $_ -is [System.Windows.Forms.TextBox] })[0]
            $script:Dialog.State = [pscustomobject]@{
                SelectionStart = $box.SelectionStart
                SelectionLength = $box.SelectionLength
                TopLeftChar = $box.GetCharIndexFromPosition((New-Object System.Drawing.Point(3, 3)))
                Focused = if ($null -ne $dialog.ActiveControl) { [string]$dialog.ActiveControl.Text } else { '' }
            }
            Wait-DriverDone (Send-DriverRequest @{ action = 'picture'; file = $script:Dialog.Picture })
        } catch {
            $script:Dialog.Error = $_.Exception.Message
        }
        foreach ($form in @([System.Windows.Forms.Application]::OpenForms)) {
            if ($form.Text -ceq $script:Dialog.Title) { $form.Close() }
        }
    })
    $script:DialogTimer.Start()
    try { & $Open } finally { $script:DialogTimer.Stop(); $script:DialogTimer.Dispose() }
    if ($null -ne $script:Dialog.Error) { throw "${Title}: $($script:Dialog.Error)" }
    $script:Dialog.State
}

Test 'the error and support dialogs open with nothing selected and the first line in view' {
    $report = New-ErrorReportText 'Install selected mods' "Sample failure`r`nHint: sample hint" 'C:\reports\launcher-error-1.txt'
    $json = ConvertTo-Json -InputObject (New-SelfTestState) -Depth 100
    foreach ($case in @(
            @{ Title = 'Velquarra Mod Manager Error'; Picture = 'error-dialog.png'; Open = { Show-ErrorReportDialog 'Sample failure' $report } },
            @{ Title = 'Velquarra Mod Manager Support Report'; Picture = 'support-dialog.png'; Open = { Show-SupportReportDialog 'C:\reports\support-report-1.json' $json } })) {
        $state = Get-ReportDialogState $case.Title $case.Open $case.Picture
        Assert-Equal 0 $state.SelectionLength "$($case.Title): selected characters:"
        Assert-Equal 0 $state.SelectionStart "$($case.Title): caret:"
        Assert-Equal 0 $state.TopLeftChar "$($case.Title): first character in view:"
        Assert-Equal 'OK' $state.Focused "$($case.Title): control with the focus:"
    }
}

Test 'Enter on each confirmation that deletes or uninstalls answers No' {
    # Clean confirms only for a folder laid out as an artifact cache, outside
    # the manager's package folder (which holds this test's work folder).
    $cache = Join-Path ([System.IO.Path]::GetTempPath()) ('vq-clean-' + [guid]::NewGuid().ToString('N'))
    New-Item -ItemType Directory -Force -Path $cache | Out-Null
    New-Item -ItemType Directory -Force -Path (Join-Path $cache 'runtime') | Out-Null
    $kept = Join-Path $cache 'runtime\kept.zip'
    [System.IO.File]::WriteAllText($kept, 'zip')
    $script:GameRoot = $script:Game
    $script:DownloadCache = $cache
    $script:State = New-SelfTestState
    Populate-ModGrid
    foreach ($row in $script:Grid.Rows) {
        if ([string]$row.Cells['Folder'].Value -ceq 'HelloLua') { $row.Cells['Select'].Value = $true }
    }
    foreach ($case in @(
            @{ Caption = 'Clean Download Cache'; Action = { Clear-DownloadCache } },
            @{ Caption = 'Uninstall Runtime + Framework'; Action = { Uninstall-RuntimeAndFramework } },
            @{ Caption = 'Uninstall Selected Mods'; Action = { Uninstall-SelectedMods } })) {
        $script:Commands.Clear()
        $script:LastStatus = ''
        $null = Send-DriverRequest @{ action = 'key'; window = $case.Caption; key = 'Return' }
        & $case.Action
        Assert-Equal 0 $script:Commands.Count "$($case.Caption): commands run: $(@($script:Commands) -join ' | ')"
        Assert-True ((Get-StatusText) -like '*cancel*') "$($case.Caption): status '$(Get-StatusText)'"
    }
    $keptThere = [System.IO.File]::Exists($kept)
    Remove-Item -LiteralPath $cache -Recurse -Force
    Assert-True $keptThere 'the cached download is kept'
}

# The re-entry guard of the action wrapper, through real clicks: the first
# click starts a stand-in action that blocks like a command, a second click
# is sent while it blocks, and once the window has handled every pending
# event the action has run once.
Test 'a second click on a button while its action runs starts nothing' {
    $script:LaunchStarts = 0
    $script:LaunchEnded = $false
    $button = Find-FormButton 'Launch Velquarra'
    $script:ClickAt = $button.PointToScreen((New-Object System.Drawing.Point([int]($button.Width / 2), [int]($button.Height / 2))))
    function script:Launch-Velquarra {
        $script:LaunchStarts++
        if ($script:LaunchStarts -eq 1) {
            Wait-DriverDone (Send-DriverRequest @{ action = 'click'; x = $script:ClickAt.X; y = $script:ClickAt.Y })
        }
        $script:LaunchEnded = $true
    }
    $null = Send-DriverRequest @{ action = 'click'; x = $script:ClickAt.X; y = $script:ClickAt.Y }
    Wait-WindowCondition { $script:LaunchEnded } 'the first click'
    # Nothing is awaited: a dropped click leaves no trace, so the window gets
    # a moment to handle whatever is still pending.
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    while ($clock.ElapsedMilliseconds -lt 1000) {
        [System.Windows.Forms.Application]::DoEvents()
        Start-Sleep -Milliseconds 20
    }
    Assert-Equal 1 $script:LaunchStarts 'actions started:'
    Assert-Equal 'Launch Velquarra complete.' (Get-StatusText) 'status:'
}

Test 'no check ran into the window''s error road' {
    Assert-Equal 0 $script:ShownErrors.Count "errors: $(@($script:ShownErrors) -join ' | ')"
}

$script:Form.Close()
$script:Form.Dispose()
Complete-Tests
