# The window actions against the real executable, on temporary game folders
# and a loopback catalog server. The window is the script's own, built on the
# Forms stand-ins; message boxes, folder pickers and the download dialog are
# answered by the stand-ins below, which record what they were shown.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
. (Join-Path $PSScriptRoot 'WindowStandIns.ps1')
. (Get-WindowScriptDefinitions)

$script:RealInvokeManagerJson = ${function:Invoke-ManagerJson}
$script:RealStartManagerCommand = ${function:Start-ManagerCommand}
$script:Commands = New-Object System.Collections.Generic.List[string]
$script:Prompts = New-Object System.Collections.Generic.List[object]
$script:Downloads = New-Object System.Collections.Generic.List[object]
$script:ErrorDialogs = New-Object System.Collections.Generic.List[string]
$script:ConfirmAnswer = $true
$script:PickedFolder = $null
$script:OnCommandStart = $null

# Records every command (each real one where it starts); with
# $script:FakeManager set, that block answers instead of the executable, and
# $script:OnCommandStart runs once as the next real command starts.
function Invoke-ManagerJson($Arguments, [switch]$Unparsed) {
    if ($null -ne $script:FakeManager) {
        $script:Commands.Add((@($Arguments) -join ' '))
        return (& $script:FakeManager $Arguments)
    }
    & $script:RealInvokeManagerJson $Arguments -Unparsed:$Unparsed
}

function Start-ManagerCommand($Arguments) {
    $script:Commands.Add((@($Arguments) -join ' '))
    if ($null -ne $script:OnCommandStart) {
        $hook = $script:OnCommandStart
        $script:OnCommandStart = $null
        & $hook
    }
    & $script:RealStartManagerCommand $Arguments
}

function Confirm-WindowAction([string]$Caption, [string]$Text) {
    $script:Prompts.Add([pscustomobject]@{ Kind = 'confirm'; Caption = $Caption; Text = $Text })
    return $script:ConfirmAnswer
}

function Show-WindowInformation([string]$Caption, [string]$Text) {
    $script:Prompts.Add([pscustomobject]@{ Kind = 'information'; Caption = $Caption; Text = $Text })
}

function Show-FolderPicker([string]$Description, [bool]$ShowNewFolderButton, [string]$InitialFolder) {
    $script:Prompts.Add([pscustomobject]@{ Kind = 'picker'; Caption = $Description; Text = "$ShowNewFolderButton $InitialFolder" })
    return $script:PickedFolder
}

# The dialog itself needs a desktop; the install that follows fetches what is
# still missing, which is what the dialog's download would have done.
function Invoke-CatalogDownloadWithProgressSafe([string[]]$SelectedModIds) {
    $script:Downloads.Add(@($SelectedModIds))
}

function Show-ErrorReportDialog([string]$Message, [string]$ReportText) {
    $script:ErrorDialogs.Add($Message)
}

$script:SiteDir = New-TestDirectory
New-Item -ItemType Directory -Path (Join-Path $script:SiteDir 'site') | Out-Null
$script:Server = Start-TestHttpServer -Root (Join-Path $script:SiteDir 'site')
$null = New-TestCatalogSite -Dir $script:SiteDir -BaseUrl $script:Server.Url
$releaseTemplate = @'
{
  "schema": "vqmods.manager-release.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "release": {
    "name": "vqmodmanager",
    "version": "VERSION",
    "channel": "stable",
    "platforms": [
      {
        "id": "windows-x64",
        "label": "Windows 64-bit",
        "downloadUrl": "https://mods.example.invalid/files/vqmodmanager-VERSION.zip",
        "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
      }
    ],
    "catalogUrl": "https://mods.example.invalid/api/v1/catalog.json"
  }
}
'@
foreach ($version in @('0.2.0', '0.1.24')) {
    [System.IO.File]::WriteAllText((Join-Path $script:SiteDir "site/release-$version.json"), $releaseTemplate.Replace('VERSION', $version))
}
$script:CatalogFile = Join-Path $script:ExampleCatalogDir 'catalog.json'
$script:ExampleCache = Join-Path $script:ExampleCatalogDir 'cache'

$script:ConfigManifest = @'
{
  "id": "example.lights",
  "name": "Lights",
  "version": "1.0.0",
  "targetGameBuild": "18342117",
  "entrypoints": [ { "type": "ue4ss-lua", "path": "Scripts/main.lua" } ],
  "dependencies": { "velquarra.framework": ">=0.1.0" },
  "loadAfter": [ "velquarra.framework" ],
  "modConfig": {
    "schema": "vqmods.mod-config.v1",
    "file": "config/values.json",
    "settings": [
      { "id": "brightness", "label": "Brightness", "type": "select", "default": "normal",
        "options": [ { "value": "dim", "label": "Dim" }, { "value": "normal", "label": "Normal" } ] },
      { "id": "fog", "label": "Fog", "type": "select", "default": "",
        "options": [ { "value": "", "label": "Off" }, { "value": "thick", "label": "Thick" } ] }
    ]
  }
}
'@

# A local mod (not in the catalog): its folder under Mods with a manifest,
# and its line in mods.txt.
function Add-LocalMod([string]$Game, [string]$Folder, [string]$Id, [bool]$Enabled, [string]$Manifest = '') {
    $dir = Join-Path $Game "Quendrix/Binaries/Win64/Mods/$Folder"
    New-Item -ItemType Directory -Force -Path (Join-Path $dir 'Scripts') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $dir 'Scripts/main.lua'), 'print("hi")')
    if (-not $Manifest) {
        $Manifest = '{ "id": "' + $Id + '", "name": "' + $Folder + '", "version": "1.0.0", "targetGameBuild": "18342117", ' +
            '"entrypoints": [ { "type": "ue4ss-lua", "path": "Scripts/main.lua" } ], "dependencies": { "velquarra.framework": ">=0.1.0" }, "loadAfter": [ "velquarra.framework" ] }'
    }
    [System.IO.File]::WriteAllText((Join-Path $dir 'manifest.json'), $Manifest)
    $modsTxt = Join-Path $Game 'Quendrix/Binaries/Win64/Mods/mods.txt'
    $flag = if ($Enabled) { '1' } else { '0' }
    [System.IO.File]::AppendAllText($modsTxt, "$Folder : $flag`n")
    $dir
}

# A fresh window on a fresh game root and cache; the window's boxes show them
# as start-up would.
$script:CreatedDirs = New-Object System.Collections.Generic.List[string]

function New-ActionWindow([switch]$NoGameRoot) {
    $dir = New-TestDirectory
    $script:CreatedDirs.Add($dir)
    $game = New-TestGameRoot (Join-Path $dir 'game')
    New-Item -ItemType Directory -Force -Path (Join-Path $game 'Quendrix/Binaries/Win64/Mods') | Out-Null
    $cache = Join-Path $dir 'cache'
    $env:LOCALAPPDATA = Join-Path $dir 'appdata'
    $script:ManagerExe = Get-TestManagerExe
    $script:CatalogUrl = "$($script:Server.Url)/catalog.json"
    $script:ManagerReleaseUrl = "$($script:Server.Url)/release-0.2.0.json"
    $script:ManagerVersion = '0.1.24'
    $script:State = $null
    $script:Catalog = $null
    $script:CatalogJson = $null
    $script:LaunchPlan = $null
    $script:LogLines = New-Object System.Collections.Generic.List[string]
    Initialize-Form
    $script:GameRootTextBox.Text = if ($NoGameRoot) { '' } else { $game }
    $script:CacheTextBox.Text = $cache
    $script:GameRoot = $script:GameRootTextBox.Text
    $script:DownloadCache = $cache
    $script:ConfirmAnswer = $true
    $script:PickedFolder = $null
    $script:FakeManager = $null
    $script:OnCommandStart = $null
    $script:Prompts.Clear()
    $script:Downloads.Clear()
    $script:ErrorDialogs.Clear()
    $script:Commands.Clear()
    [pscustomobject]@{ Dir = $dir; Game = $game; Cache = $cache; Win64 = (Join-Path $game 'Quendrix/Binaries/Win64') }
}

# Runs the button's action through the window's own wrapper, after a
# refresh that fills the grid; only the action's commands stay recorded.
function Invoke-Button([string]$Description, [scriptblock]$Action) {
    Invoke-UiAction $Description $Action
}

function Update-Window {
    Invoke-UiAction 'Refresh state' { Refresh-ManagerView }
    Assert-Equal 0 $script:ErrorDialogs.Count "refresh failed: $(@($script:ErrorDialogs) -join ' | ')"
    $script:Commands.Clear()
}

function Set-RowTicked([string]$IdOrFolder) {
    foreach ($row in $script:Grid.Rows) {
        if ([string]$row.Cells['Id'].Value -ceq $IdOrFolder -or [string]$row.Cells['Folder'].Value -ceq $IdOrFolder) {
            $row.Cells['Select'].Value = $true
            return
        }
    }
    throw "no grid row for $IdOrFolder"
}

function Get-LogText { @($script:LogLines) -join "`n" }

function Get-RefreshCommands([string]$Game) {
    @("catalog-url $script:CatalogUrl", "catalog-state-url $Game $script:CatalogUrl", "launch-plan-url $Game $script:CatalogUrl")
}

function Copy-ExampleCache([string]$Cache) {
    New-Item -ItemType Directory -Force -Path $Cache | Out-Null
    Copy-Item -Path (Join-Path $script:ExampleCache '*') -Destination $Cache -Recurse
}

function Get-ModsTxtLines([string]$Game) {
    @([System.IO.File]::ReadAllLines((Join-Path $Game 'Quendrix/Binaries/Win64/Mods/mods.txt')) | Where-Object { $_ -notmatch '^\s*#' })
}

# Installs the runtime and the framework straight from the example cache, so
# that the game root is ready to launch.
function Install-ExampleRuntime([string]$Game) {
    $null = & (Get-TestManagerExe) repair-catalog $Game $script:CatalogFile $script:ExampleCache
    Assert-Equal 0 $LASTEXITCODE 'repair-catalog of the example cache'
}

Test 'Install Selected and Repair Selected with nothing ticked set their notice and run no command' {
    foreach ($case in @(
            @{ Description = 'Install selected mods'; Action = { Install-SelectedMods }; Notice = 'Select one or more catalog mods to install.' },
            @{ Description = 'Repair selected mods'; Action = { Repair-SelectedMods }; Notice = 'Select one or more catalog mods to repair.' })) {
        $w = New-ActionWindow
        Update-Window
        Invoke-Button $case.Description $case.Action
        Assert-Equal $case.Notice ([string]$script:StatusLabel.Text) 'status'
        Assert-Equal 0 $script:Commands.Count "commands: $(@($script:Commands) -join ' | ')"
        Assert-Equal 0 $script:ErrorDialogs.Count 'an error report was made'
        Assert-True (-not (Test-Path -LiteralPath (Join-Path $env:LOCALAPPDATA 'vqmodmanager/support'))) 'a report file was written'
    }
}

Test 'Install Selected and Repair Selected with every artifact cached log the plan, install without a download and refresh' {
    foreach ($case in @(
            @{ Description = 'Install selected mods'; Action = { Install-SelectedMods }; Command = 'install-catalog-url'; Readiness = $false },
            @{ Description = 'Repair selected mods'; Action = { Repair-SelectedMods }; Command = 'repair-catalog-url'; Readiness = $true })) {
        $w = New-ActionWindow
        Copy-ExampleCache $w.Cache
        Update-Window
        Set-RowTicked 'alpha'
        Invoke-Button $case.Description $case.Action

        Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal (@("download-plan-url $script:CatalogUrl $($w.Cache) alpha", "$($case.Command) $($w.Game) $script:CatalogUrl $($w.Cache) alpha") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'commands'
        Assert-Equal 0 $script:Downloads.Count 'the download dialog opened'
        $log = Get-LogText
        foreach ($label in @('runtime ue4ss 3.0.1 (UE4SS_v3.0.1.zip)', 'framework velquarra.framework 0.4.2 (framework-0.4.2.zip)',
                'mod beta 2.0.0 (beta-2.0.0.zip)', 'mod alpha 1.2.0 (alpha-1.2.0.zip)')) {
            Assert-True ($log.Contains("Reusing cached download: $label")) "no reuse line for $label"
        }
        Assert-True ($log.Contains('All required packages are already cached.')) 'no all-cached line'
        Assert-True ($log.Contains('Installed mod Name of alpha 1.2.0 to ')) 'no install line for alpha'
        Assert-True ($log.Contains('Enabled in mods.txt: VelquarraFramework, beta-2.0.0, alpha-1.2.0')) 'no enabled line'
        Assert-Equal $case.Readiness ($log.Contains('Launch readiness: ready')) 'readiness line'
        Assert-Equal 'Ready to launch.' ([string]$script:StatusLabel.Text) 'status after the refresh'
        Assert-Equal @('VelquarraFramework : 1', 'beta-2.0.0 : 1', 'alpha-1.2.0 : 1') (Get-ModsTxtLines $w.Game) 'mods.txt'
    }
}

Test 'Install Selected with a missing artifact runs the download before the install' {
    $w = New-ActionWindow
    Update-Window
    Set-RowTicked 'beta'
    Invoke-Button 'Install selected mods' { Install-SelectedMods }

    Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
    Assert-Equal 1 $script:Downloads.Count 'downloads'
    Assert-Equal @('beta') $script:Downloads[0] 'download ids'
    Assert-True ((Get-LogText).Contains('Download needed: mod beta 2.0.0 (beta-2.0.0.zip)')) 'no download-needed line'
    Assert-Equal "install-catalog-url $($w.Game) $script:CatalogUrl $($w.Cache) beta" $script:Commands[1] 'install command'
    Assert-True (Test-Path -LiteralPath (Join-Path $w.Win64 'Mods/beta-2.0.0/manifest.json')) 'beta was not installed'
}

Test 'a failed install carries the install diagnostics, keeps what was done and does not refresh' {
    $w = New-ActionWindow
    Copy-ExampleCache $w.Cache
    Update-Window
    Set-RowTicked 'alpha'
    # The framework goes in first; a file where beta's folder belongs then
    # stops the install in the middle.
    [System.IO.File]::WriteAllText((Join-Path $w.Win64 'Mods/beta-2.0.0'), 'in the way')
    Invoke-Button 'Install selected mods' { Install-SelectedMods }

    Assert-Equal @("download-plan-url $script:CatalogUrl $($w.Cache) alpha", "install-catalog-url $($w.Game) $script:CatalogUrl $($w.Cache) alpha") @($script:Commands) 'commands'
    Assert-Equal 1 $script:ErrorDialogs.Count 'error dialogs'
    $message = $script:ErrorDialogs[0]
    Assert-True ($message.Contains("`r`n`r`nInstall failure diagnostics`r`n")) "no diagnostics: $message"
    Assert-True ($message.Contains('Mods folder: ok')) "no Mods folder line: $message"
    Assert-True ((Get-LogText).Contains('Install failure diagnostics')) 'the diagnostics were not logged'
    Assert-Equal 'Error' ([string]$script:StatusLabel.Text) 'status'
    Assert-True (Test-Path -LiteralPath (Join-Path $w.Win64 'UE4SS.dll')) 'the runtime installed before the failure was undone'
}

Test 'Install and Repair Runtime + Framework run the same plan and repair without ids' {
    foreach ($case in @(
            @{ Description = 'Install runtime and framework'; Action = { Install-RuntimeAndFramework } },
            @{ Description = 'Repair runtime and framework'; Action = { Repair-RuntimeAndFramework } })) {
        $w = New-ActionWindow
        Copy-ExampleCache $w.Cache
        Update-Window
        Invoke-Button $case.Description $case.Action
        Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal (@("download-plan-url $script:CatalogUrl $($w.Cache)", "repair-catalog-url $($w.Game) $script:CatalogUrl $($w.Cache)") + (Get-RefreshCommands $w.Game)) @($script:Commands) $case.Description
        $log = Get-LogText
        Assert-True ($log.Contains("Installed runtime 3.0.1 to $($w.Win64)")) 'no runtime line'
        Assert-True ($log.Contains('Copied runtime file: UE4SS.dll')) 'no copied-file line'
        Assert-True ($log.Contains('Installed framework 0.4.2 to ')) 'no framework line'
        Assert-True ($log.Contains('Launch readiness: ready')) 'no readiness line'
    }
}

Test 'Enable of an unknown row enables its folder, then refreshes; Disable turns it off' {
    $w = New-ActionWindow
    $null = Add-LocalMod $w.Game 'LocalThing' 'local.thing' $false
    Update-Window
    Set-RowTicked 'LocalThing'
    Invoke-Button 'Enable selected mods' { Set-SelectedModState $true }
    Assert-Equal (@("enable $($w.Game) LocalThing") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'enable commands'
    Assert-Equal @('LocalThing : 1') (Get-ModsTxtLines $w.Game) 'mods.txt after enable'

    $script:Commands.Clear()
    Set-RowTicked 'LocalThing'
    Invoke-Button 'Disable selected mods' { Set-SelectedModState $false }
    Assert-Equal "disable $($w.Game) LocalThing" $script:Commands[0] 'disable command'
    Assert-Equal @('LocalThing : 0') (Get-ModsTxtLines $w.Game) 'mods.txt after disable'
}

Test 'Uninstall asks first: Yes removes the folders in order, No changes nothing' {
    foreach ($answer in @($true, $false)) {
        $w = New-ActionWindow
        $first = Add-LocalMod $w.Game 'FirstMod' 'local.first' $true
        $second = Add-LocalMod $w.Game 'SecondMod' 'local.second' $true
        Update-Window
        Set-RowTicked 'FirstMod'
        Set-RowTicked 'SecondMod'
        $script:ConfirmAnswer = $answer
        Invoke-Button 'Uninstall selected mods' { Uninstall-SelectedMods }

        Assert-Equal 1 $script:Prompts.Count 'confirmations'
        Assert-Equal 'Uninstall Selected Mods' $script:Prompts[0].Caption 'caption'
        Assert-Equal "Uninstall selected mod folder(s) from Velquarra?`r`n`r`nFirstMod`r`nSecondMod" $script:Prompts[0].Text 'text'
        if ($answer) {
            Assert-Equal (@("uninstall $($w.Game) FirstMod", "uninstall $($w.Game) SecondMod") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'commands'
            Assert-True (-not (Test-Path -LiteralPath $first) -and -not (Test-Path -LiteralPath $second)) 'a folder is left'
        } else {
            Assert-Equal 0 $script:Commands.Count 'commands after No'
            Assert-Equal 'Uninstall canceled.' ([string]$script:StatusLabel.Text) 'status after No'
            Assert-True ((Test-Path -LiteralPath $first) -and (Test-Path -LiteralPath $second)) 'a folder went after No'
        }
    }
}

Test 'a failure in the middle of the uninstall loop keeps the folders before it and does not refresh' {
    $w = New-ActionWindow
    $first = Add-LocalMod $w.Game 'FirstMod' 'local.first' $true
    $second = Add-LocalMod $w.Game 'SecondMod' 'local.second' $true
    $third = Add-LocalMod $w.Game 'ThirdMod' 'local.third' $true
    Update-Window
    foreach ($folder in @('FirstMod', 'SecondMod', 'ThirdMod')) { Set-RowTicked $folder }
    Remove-Item -LiteralPath $second -Recurse -Force
    Invoke-Button 'Uninstall selected mods' { Uninstall-SelectedMods }

    Assert-Equal @("uninstall $($w.Game) FirstMod", "uninstall $($w.Game) SecondMod") @($script:Commands) 'commands'
    Assert-Equal 1 $script:ErrorDialogs.Count 'error dialogs'
    Assert-Equal 'Error' ([string]$script:StatusLabel.Text) 'status'
    Assert-True (-not (Test-Path -LiteralPath $first)) 'the first folder came back'
    Assert-True (Test-Path -LiteralPath $third) 'the loop went on past the failure'
}

Test 'Uninstall Runtime + Framework: No changes nothing, Yes removes them and refreshes' {
    $w = New-ActionWindow
    Install-ExampleRuntime $w.Game
    Update-Window
    $script:ConfirmAnswer = $false
    Invoke-Button 'Uninstall runtime and framework' { Uninstall-RuntimeAndFramework }
    Assert-Equal 'Uninstall Runtime + Framework' $script:Prompts[0].Caption 'caption'
    Assert-Equal ("Uninstall the managed UE4SS runtime files and VelquarraFramework from this Velquarra install?`r`n`r`n" +
        'This will not remove user mods or unrelated mods.txt entries.') $script:Prompts[0].Text 'text'
    Assert-Equal 'Runtime and framework uninstall canceled.' ([string]$script:StatusLabel.Text) 'status after No'
    Assert-Equal 0 $script:Commands.Count 'commands after No'
    Assert-True (Test-Path -LiteralPath (Join-Path $w.Win64 'UE4SS.dll')) 'runtime went after No'

    $script:ConfirmAnswer = $true
    Invoke-Button 'Uninstall runtime and framework' { Uninstall-RuntimeAndFramework }
    Assert-Equal (@("uninstall-runtime-framework-url $($w.Game) $script:CatalogUrl") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'commands after Yes'
    Assert-True (-not (Test-Path -LiteralPath (Join-Path $w.Win64 'UE4SS.dll'))) 'runtime stayed after Yes'
}

# Answers the configuration dialog: records what it showed, then picks the
# given option per row (null keeps the row's selection) and presses Save, or
# Cancel when -Cancel is given.
function Set-ConfigDialogAnswer([object[]]$Picks, [switch]$Cancel) {
    $script:ConfigDialogs = New-Object System.Collections.Generic.List[object]
    $record = $script:ConfigDialogs
    $answer = if ($Cancel) { [System.Windows.Forms.DialogResult]::Cancel } else { [System.Windows.Forms.DialogResult]::OK }
    [System.Windows.Forms.Form]::DialogHandler = {
        param($dialog, $owner)
        $boxes = @($dialog.Controls | Where-Object { $_ -is [System.Windows.Forms.ComboBox] })
        $record.Add([pscustomobject]@{
                Dialog = $dialog; Owner = $owner; Boxes = $boxes
                Opened = @($boxes | ForEach-Object { $_.SelectedIndex })
            })
        for ($i = 0; $i -lt $Picks.Count; $i++) {
            if ($null -ne $Picks[$i]) { $boxes[$i].SelectedIndex = $Picks[$i] }
        }
        $answer
    }.GetNewClosure()
}

Test 'Configure: Save writes every row, changed or not, and refreshes; Cancel writes nothing but refreshes' {
    foreach ($cancel in @($false, $true)) {
        $w = New-ActionWindow
        $mod = Add-LocalMod $w.Game 'Lights' 'example.lights' $true $script:ConfigManifest
        Update-Window
        Set-RowTicked 'Lights'
        Set-ConfigDialogAnswer @(0, $null) -Cancel:$cancel
        try {
            Invoke-Button 'Configure selected mod' { Configure-SelectedMod }
        } finally {
            [System.Windows.Forms.Form]::DialogHandler = $null
        }
        Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal 1 $script:ConfigDialogs.Count 'dialogs'
        Assert-Equal @(1, 0) $script:ConfigDialogs[0].Opened 'opened at the defaults'
        $values = Join-Path $mod 'config/values.json'
        if ($cancel) {
            Assert-Equal (@("mod-config $($w.Game) Lights") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'commands after Cancel'
            Assert-True (-not (Test-Path -LiteralPath $values)) 'Cancel wrote the values file'
        } else {
            Assert-Equal (@("mod-config $($w.Game) Lights", "set-mod-config $($w.Game) Lights brightness dim",
                    "set-mod-config $($w.Game) Lights fog ") + (Get-RefreshCommands $w.Game)) @($script:Commands) 'commands after Save'
            $stored = Get-Content -LiteralPath $values -Raw | ConvertFrom-Json
            Assert-Equal 'dim' $stored.brightness 'brightness'
            Assert-Equal '' $stored.fog 'fog'
        }
    }
}

# A configuration view of the installed mod "Lights" with these settings and
# stored values, as mod-config gives it.
function New-LightsConfigView([object[]]$Settings, $Values) {
    [pscustomobject]@{ name = 'Lights'; folder = 'Lights'; modConfig = [pscustomobject]@{ settings = $Settings }; values = $Values }
}

# A "select" setting; its options given as value and label pairs.
function New-SelectSetting([string]$Id, [string]$Label, [string]$Default, [object[]]$Options) {
    [pscustomobject]@{ id = $Id; label = $Label; type = 'select'; default = $Default
        options = @($Options | ForEach-Object { [pscustomobject]@{ value = $_[0]; label = $_[1] } }) }
}

Test 'the configuration dialog opens at the stored value ignoring case, else the first option, and is laid out as one row per setting' {
    $w = New-ActionWindow
    $view = New-LightsConfigView @(
        (New-SelectSetting 'quality' 'Quality' 'high' @(@('low', 'Low'), @('high', 'High'))),
        (New-SelectSetting 'mode' 'Mode' 'b' @(@('a', 'A'), @('b', 'B')))) ([pscustomobject]@{ quality = 'HIGH'; mode = 'gone' })
    Set-ConfigDialogAnswer @($null, $null)
    $script:FakeManager = { $null }
    try {
        Show-ModConfigDialog $view
    } finally {
        [System.Windows.Forms.Form]::DialogHandler = $null
    }
    $shown = $script:ConfigDialogs[0]
    Assert-Equal @(1, 0) $shown.Opened 'opened selections'
    Assert-Equal @("set-mod-config $($w.Game) Lights quality high", "set-mod-config $($w.Game) Lights mode a") @($script:Commands | Where-Object { $_ -like 'set-mod-config*' }) 'saved values'

    $dialog = $shown.Dialog
    Assert-Equal 'Configure Lights' $dialog.Text 'title'
    Assert-Equal 520 $dialog.Size.Width 'width'
    Assert-Equal (160 + 42 * 2) $dialog.Size.Height 'height'
    Assert-Equal ([System.Windows.Forms.FormBorderStyle]::FixedDialog) $dialog.FormBorderStyle 'border'
    Assert-True (-not $dialog.MinimizeBox -and -not $dialog.MaximizeBox) 'minimise or maximise box'
    Assert-Equal ([System.Windows.Forms.FormStartPosition]::CenterParent) $dialog.StartPosition 'position'
    Assert-True ([object]::ReferenceEquals($script:Form, $shown.Owner)) 'the dialog is not owned by the window'
    $labels = @($dialog.Controls | Where-Object { $_ -is [System.Windows.Forms.Label] })
    Assert-Equal @('Quality', 'Mode') @($labels | ForEach-Object { $_.Text }) 'row labels'
    Assert-Equal @(16, 16) @($labels | ForEach-Object { $_.Left }) 'label left'
    Assert-Equal @(150, 150) @($labels | ForEach-Object { $_.Width }) 'label width'
    Assert-Equal @(18, 60) @($shown.Boxes | ForEach-Object { $_.Top }) 'row tops'
    Assert-Equal @(176, 176) @($shown.Boxes | ForEach-Object { $_.Left }) 'list left'
    Assert-Equal @(300, 300) @($shown.Boxes | ForEach-Object { $_.Width }) 'list width'
    Assert-Equal @('Low', 'High') @($shown.Boxes[0].Items) 'items show the option labels'
    Assert-True ($shown.Boxes[0].DropDownStyle -eq [System.Windows.Forms.ComboBoxStyle]::DropDownList) 'the list can be typed into'
    $buttons = @($dialog.Controls | Where-Object { $_ -is [System.Windows.Forms.Button] })
    Assert-Equal @('Save', 'Cancel') @($buttons | ForEach-Object { $_.Text }) 'buttons'
    Assert-Equal @(80, 80) @($buttons | ForEach-Object { $_.Width }) 'button width'
    Assert-True ($buttons[0].Top -ge 60 + 24) 'buttons are not below the last row'
    Assert-True ([object]::ReferenceEquals($buttons[0], $dialog.AcceptButton) -and [object]::ReferenceEquals($buttons[1], $dialog.CancelButton)) 'Enter and Escape'
    Assert-True $dialog.IsDisposed 'the dialog was not released'
}

# A NUL ends a command-line argument: the value would reach the executable
# cut at it, "thick" stored for "thick<NUL>fog".
Test 'Save refuses an option value holding a NUL with a clear message and writes no setting' {
    $null = New-ActionWindow
    $view = New-LightsConfigView @(
        (New-SelectSetting 'brightness' 'Brightness' 'dim' @(, @('dim', 'Dim'))),
        (New-SelectSetting 'fog' 'Fog' 'thick' @(@('thick', 'Thick'), @("thick$([char]0)fog", 'Thick fog')))) ([pscustomobject]@{})
    Set-ConfigDialogAnswer @($null, 1)
    $script:FakeManager = { $null }
    try {
        $message = Assert-Throws { Show-ModConfigDialog $view }
    } finally {
        [System.Windows.Forms.Form]::DialogHandler = $null
    }
    Assert-Equal 'The setting "Fog" cannot be saved: the value of its option "Thick fog" holds a NUL character, which the manager cannot be given. Nothing was saved.' $message
    Assert-Equal 0 @($script:Commands | Where-Object { $_ -like 'set-mod-config*' }).Count 'settings written'
}

Test 'a configuration view without settings fails before any dialog opens' {
    $null = New-ActionWindow
    [System.Windows.Forms.Form]::DialogHandler = { $script:DialogOpened = $true; [System.Windows.Forms.DialogResult]::OK }
    $script:DialogOpened = $false
    try {
        $view = [pscustomobject]@{ name = 'Bare'; folder = 'Bare'; modConfig = [pscustomobject]@{ settings = @() }; values = [pscustomobject]@{} }
        Assert-Throws { Show-ModConfigDialog $view } -Message 'This mod does not expose configurable settings.' | Out-Null
    } finally {
        [System.Windows.Forms.Form]::DialogHandler = $null
    }
    Assert-True (-not $script:DialogOpened) 'a dialog opened'
}

Test 'Launch blocked lists every blocking issue; a ready plan starts the game in its folder without a refresh' {
    $w = New-ActionWindow
    Invoke-Button 'Launch Velquarra' { Launch-Velquarra }
    Assert-Equal 1 $script:ErrorDialogs.Count 'error dialogs'
    $lines = $script:ErrorDialogs[0] -split "`r`n"
    Assert-Equal 'Launch is blocked:' $lines[0] 'first line'
    Assert-True ($lines.Count -ge 3) "blocking lines: $($script:ErrorDialogs[0])"
    foreach ($line in $lines[1..($lines.Count - 1)]) { Assert-True ($line.StartsWith('- ')) "line without '- ': $line" }
    Assert-True ($lines -contains '- runtime is missing required file: UE4SS.dll') 'no runtime line'
    Assert-True ($lines -contains '- VelquarraFramework is not installed') 'no framework line'

    Install-ExampleRuntime $w.Game
    $exe = Join-Path $w.Win64 'Quendrix-Win64-Shipping.exe'
    $marker = Join-Path $w.Dir 'started-in.txt'
    [System.IO.File]::WriteAllText($exe, "#!/bin/sh`npwd > '$marker'`n")
    & chmod +x $exe
    $script:Commands.Clear()
    $script:ErrorDialogs.Clear()
    Invoke-Button 'Launch Velquarra' { Launch-Velquarra }
    Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
    Assert-Equal @("launch-plan-url $($w.Game) $script:CatalogUrl") @($script:Commands) 'commands'
    Assert-True (([string]$script:StatusLabel.Text).StartsWith('Started Velquarra from ') -and ([string]$script:StatusLabel.Text).EndsWith('Quendrix-Win64-Shipping.exe')) "status: $($script:StatusLabel.Text)"
    for ($i = 0; $i -lt 50 -and -not (Test-Path -LiteralPath $marker); $i++) { Start-Sleep -Milliseconds 100 }
    Assert-True (Test-Path -LiteralPath $marker) 'the game did not start'
    Assert-Equal (Resolve-Path -LiteralPath $w.Win64).Path ([System.IO.File]::ReadAllText($marker).Trim()) 'working folder'
}

function Get-WindowButton([string]$Text, [int]$Index = 0) {
    @($script:Form.Controls | Where-Object { $_ -is [System.Windows.Forms.Button] -and $_.Text -ceq $Text })[$Index]
}

# Each button clicks itself, either at once (a click the window handles
# while the action runs) or at the window's next turn (one made while a
# command blocked the window).
function Send-ButtonClicks([string]$When) {
    foreach ($button in @($script:Form.Controls | Where-Object { $_ -is [System.Windows.Forms.Button] })) {
        if ($When -eq 'now') {
            $button.PerformClick()
        } else {
            [System.Windows.Forms.Application]::PendingEvents.Add([System.Action] { $button.PerformClick() }.GetNewClosure())
        }
    }
}

Test 'a click on any button while an action runs starts nothing, also one the window handles only as the action ends' {
    $w = New-ActionWindow
    $texts = @($script:Form.Controls | Where-Object { $_ -is [System.Windows.Forms.Button] } | ForEach-Object { $_.Text })
    Assert-Equal @('Detect', 'Browse', 'Refresh', 'Browse', 'Clean', 'Install Runtime + Framework', 'Uninstall Runtime + Framework',
        'Repair Runtime + Framework', 'Install Selected', 'Repair Selected', 'Enable', 'Disable', 'Uninstall', 'Configure',
        'Launch Velquarra', 'Check Updates', 'Support Report') $texts 'buttons'
    foreach ($when in @('now', 'next turn')) {
        $null = New-ActionWindow
        $box = $script:GameRootTextBox.Text
        $script:PickedFolder = Join-Path $w.Dir 'picked'
        $script:ClickWhen = $when
        # The refresh's first command is where the clicks come.
        $script:OnCommandStart = { Send-ButtonClicks $script:ClickWhen }
        (Get-WindowButton 'Refresh').PerformClick()
        Assert-Equal (Get-RefreshCommands $box) @($script:Commands) "$when, commands:"
        Assert-Equal 0 $script:Prompts.Count "$when, dialogs: $(@($script:Prompts | ForEach-Object { $_.Caption }) -join ' | ')"
        Assert-Equal 0 $script:ErrorDialogs.Count "$when, errors: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal 0 ([System.Windows.Forms.Application]::PendingEvents.Count) "$when, clicks left for after the action:"
        Assert-Equal $box $script:GameRootTextBox.Text "$when, game root box:"
        Assert-Equal 'Launch blocked by 4 issue(s).' $script:StatusLabel.Text "$when, status:"
    }

    # A double click on Launch: the second click arrives when the first
    # action lets the window paint its status, and starts nothing.
    $null = New-ActionWindow
    $launch = Get-WindowButton 'Launch Velquarra'
    [System.Windows.Forms.Application]::PendingEvents.Add([System.Action] { $launch.PerformClick() }.GetNewClosure())
    $launch.PerformClick()
    Assert-Equal @("launch-plan-url $script:GameRoot $script:CatalogUrl") @($script:Commands) 'double click, commands:'
    Assert-Equal 1 $script:ErrorDialogs.Count 'double click, error dialogs:'

    # The same clicks after an action do run.
    $script:Commands.Clear()
    (Get-WindowButton 'Browse' 1).PerformClick()
    (Get-WindowButton 'Check Updates').PerformClick()
    Assert-Equal 'Select the manager download cache folder.' $script:Prompts[0].Caption 'Browse after the action'
    Assert-True ($script:Commands.Count -gt 0) 'Check Updates after the action ran no command'
}

# The game is started by its path alone: in a folder named like a wildcard
# pattern it is that folder's program that runs, never one of a folder the
# pattern also names.
Test 'the game starts from a folder whose name is a wildcard pattern, not from the folder the pattern names' {
    $base = New-TestDirectory
    $script:CreatedDirs.Add($base)
    $marker = Join-Path $base 'started.txt'
    foreach ($case in @(@('dir x y', 'decoy'), @('dir [x] y', 'game'))) {
        $dir = Join-Path $base $case[0]
        [void][System.IO.Directory]::CreateDirectory($dir)
        $exe = Join-Path $dir 'Quendrix-Win64-Shipping.exe'
        [System.IO.File]::WriteAllText($exe, "#!/bin/sh`necho $($case[1]) >> '$marker'`n")
        & chmod +x $exe
    }
    Start-GameExecutable (Join-Path $base 'dir [x] y/Quendrix-Win64-Shipping.exe')
    for ($i = 0; $i -lt 50 -and -not (Test-Path -LiteralPath $marker); $i++) { Start-Sleep -Milliseconds 100 }
    Start-Sleep -Milliseconds 200
    Assert-Equal @('game') @([System.IO.File]::ReadAllLines($marker)) 'programs that ran'
}

Test 'Check Updates with a blank game root checks only the manager release' {
    foreach ($case in @(
            @{ Release = '0.2.0'; Status = 'Manager update available: 0.1.24 -> 0.2.0' },
            @{ Release = '0.1.24'; Status = 'Manager is current: 0.1.24' })) {
        $null = New-ActionWindow -NoGameRoot
        $script:ManagerReleaseUrl = "$($script:Server.Url)/release-$($case.Release).json"
        Invoke-Button 'Check updates' { Check-Updates }
        Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal @("manager-release-url $script:ManagerReleaseUrl") @($script:Commands) 'commands'
        Assert-Equal $case.Status ([string]$script:StatusLabel.Text) 'status'
        if ($case.Release -eq '0.2.0') {
            $log = Get-LogText
            Assert-True ($log.Contains('Download: https://mods.example.invalid/files/vqmodmanager-0.2.0.zip')) 'no download line'
            Assert-True ($log.Contains('SHA256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08')) 'no digest line'
            Assert-Equal 'Manager Update Available' $script:Prompts[0].Caption 'caption'
            Assert-Equal ("A newer Velquarra Mod Manager is available.`r`n`r`nCurrent: 0.1.24`r`nLatest: 0.2.0`r`n`r`n" +
                "Download: https://mods.example.invalid/files/vqmodmanager-0.2.0.zip`r`nSHA256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08") $script:Prompts[0].Text 'text'
        } else {
            Assert-Equal 0 $script:Prompts.Count 'an information box opened'
        }
    }
}

Test 'Check Updates with a game root: a wrong root fails its check, no update and updates are reported' {
    $w = New-ActionWindow
    $script:GameRootTextBox.Text = $w.Dir
    Invoke-Button 'Check updates' { Check-Updates }
    Assert-Equal 0 $script:Commands.Count 'commands for a wrong root'
    Assert-Equal @('The selected folder does not look like a Velquarra install root. Select the folder that contains Quendrix\Binaries\Win64\Quendrix-Win64-Shipping.exe.') @($script:ErrorDialogs) 'error'

    $w = New-ActionWindow
    $script:ManagerReleaseUrl = "$($script:Server.Url)/release-0.1.24.json"
    Invoke-Button 'Check updates' { Check-Updates }
    Assert-Equal @("update-checks-url $($w.Game) $script:CatalogUrl $script:ManagerReleaseUrl") @($script:Commands) 'commands'
    Assert-Equal 'No manager, framework, or installed catalog mod updates are available.' ([string]$script:StatusLabel.Text) 'status without updates'

    $w = New-ActionWindow
    Invoke-Button 'Check updates' { Check-Updates }
    Assert-Equal '1 update(s) available.' ([string]$script:StatusLabel.Text) 'status with the manager update'
    Assert-True ((Get-LogText).Contains('manager vqmodmanager: 0.1.24 -> 0.2.0')) 'no update line in the log'
    Assert-Equal 'Updates Available' $script:Prompts[0].Caption 'caption'
    Assert-Equal "Updates available:`r`n`r`nmanager vqmodmanager: 0.1.24 -> 0.2.0" $script:Prompts[0].Text 'text'
}

Test 'an update without a current version shows "not installed" in its line' {
    $null = New-ActionWindow
    $report = [pscustomobject]@{
        summary = [pscustomobject]@{ totalUpdatesAvailable = 2 }
        updates = @(
            [pscustomobject]@{ component = 'framework'; id = 'velquarra.framework'; currentVersion = $null; latestVersion = '0.4.2' },
            [pscustomobject]@{ component = 'catalog-mod'; id = 'alpha'; latestVersion = '1.2.0' }
        )
    }
    $script:FakeManager = { $report }.GetNewClosure()
    Invoke-Button 'Check updates' { Check-Updates }
    Assert-Equal '2 update(s) available.' ([string]$script:StatusLabel.Text) 'status'
    Assert-True ((Get-LogText).Contains('framework velquarra.framework: not installed -> 0.4.2; catalog-mod alpha: not installed -> 1.2.0')) 'log line'
    Assert-Equal "Updates available:`r`n`r`nframework velquarra.framework: not installed -> 0.4.2`r`ncatalog-mod alpha: not installed -> 1.2.0" $script:Prompts[0].Text 'text'
}

# A cache as the executable lays it out, with a hidden entry and links in
# its kind folders (one kind folder is itself a link).
# A message box shows each name from the catalog or the executable on one
# line; the values the executable gets stay exact.
Test 'message boxes and row labels show catalog names on one line each' {
    $null = New-ActionWindow
    $forged = "evil`r`nframework velquarra.framework: 9.9.9 -> 9.9.9$([char]0x202E)"
    $shown = "evil framework velquarra.framework: 9.9.9 -> 9.9.9$([char]0xFFFD)"
    $report = [pscustomobject]@{
        summary = [pscustomobject]@{ totalUpdatesAvailable = 1 }
        updates = @([pscustomobject]@{ component = 'catalog-mod'; id = $forged; currentVersion = '1.0.0'; latestVersion = '1.1.0' })
    }
    $script:FakeManager = { $report }.GetNewClosure()
    Invoke-Button 'Check updates' { Check-Updates }
    Assert-Equal "Updates available:`r`n`r`ncatalog-mod $($shown): 1.0.0 -> 1.1.0" $script:Prompts[0].Text 'updates box'

    $script:Prompts.Clear()
    $script:ConfirmAnswer = $false
    function script:Get-SelectedInstalledFolders { , @($forged) }
    try {
        Invoke-Button 'Uninstall selected mods' { Uninstall-SelectedMods }
    } finally {
        Remove-Item -LiteralPath Function:\Get-SelectedInstalledFolders
    }
    Assert-Equal "Uninstall selected mod folder(s) from Velquarra?`r`n`r`n$shown" $script:Prompts[0].Text 'uninstall confirmation'

    $script:Grid.Rows.Clear()
    $row = $script:Grid.Rows[$script:Grid.Rows.Add()]
    $row.Cells['Kind'].Value = 'unknown'
    $row.Cells['Id'].Value = $forged
    $row.Cells['Select'].Value = $true
    $message = Assert-Throws { Get-SelectedModIds }
    Assert-Equal "Install and repair actions only support catalog mods. Unselect: $shown" $message 'row label'
}

function New-CleanFixture($Window) {
    $cache = $Window.Cache
    New-Item -ItemType Directory -Force -Path (Join-Path $cache 'mods/alpha/1.2.0'), (Join-Path $cache 'runtime') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $cache 'mods/alpha/1.2.0/alpha.zip'), 'zip')
    [System.IO.File]::WriteAllText((Join-Path $cache 'runtime/.hidden'), 'hidden')
    $outside = Join-Path $Window.Dir 'outside'
    New-Item -ItemType Directory -Force -Path $outside | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $outside 'keep.txt'), 'keep')
    New-Item -ItemType SymbolicLink -Path (Join-Path $cache 'framework') -Target $outside | Out-Null
    New-Item -ItemType SymbolicLink -Path (Join-Path $cache 'mods/linked-folder') -Target $outside | Out-Null
    New-Item -ItemType SymbolicLink -Path (Join-Path $cache 'mods/linked-file') -Target (Join-Path $outside 'keep.txt') | Out-Null
    $outside
}

Test 'Clean empties the cache, hidden entries included, and removes links without entering them' {
    $w = New-ActionWindow
    $outside = New-CleanFixture $w
    Invoke-Button 'Clean download cache' { Clear-DownloadCache }
    Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
    Assert-Equal 'Clean Download Cache' $script:Prompts[0].Caption 'caption'
    Assert-Equal "Delete all cached manager downloads?`r`n`r`nFolder: $($w.Cache)`r`n`r`nThe next install or repair will download runtime, framework, and mod packages again." $script:Prompts[0].Text 'text'
    Assert-True (Test-Path -LiteralPath $w.Cache -PathType Container) 'the cache folder is gone'
    Assert-Equal 0 @([System.IO.Directory]::GetFileSystemEntries($w.Cache)).Count 'entries left in the cache'
    Assert-Equal @('keep.txt') @([System.IO.Directory]::GetFileSystemEntries($outside) | ForEach-Object { [System.IO.Path]::GetFileName($_) }) 'a link target was touched'
    Assert-Equal 'Download cache cleaned.' ([string]$script:StatusLabel.Text) 'status'
    Assert-True ((Get-LogText).Contains("Download cache cleaned: $($w.Cache)")) 'no cleaned line'
    Assert-Equal 0 $script:Commands.Count 'commands'
}

Test 'Clean declined deletes nothing' {
    $w = New-ActionWindow
    $null = New-CleanFixture $w
    $script:ConfirmAnswer = $false
    Invoke-Button 'Clean download cache' { Clear-DownloadCache }
    Assert-Equal 'Clean download cache canceled.' ([string]$script:StatusLabel.Text) 'status'
    Assert-True (Test-Path -LiteralPath (Join-Path $w.Cache 'mods/alpha/1.2.0/alpha.zip')) 'a cached file went'
}

# Every refused folder is answered No at the confirmation too, so that a
# broken refusal fails the test instead of deleting the folder.
Test 'Clean refuses a drive root, the home folder or a parent of it, a game root and a folder holding the selected one' {
    $w = New-ActionWindow
    $savedHome = $env:HOME
    $homeParent = New-TestDirectory
    $script:CreatedDirs.Add($homeParent)
    $env:HOME = Join-Path $homeParent 'player'
    New-Item -ItemType Directory -Force -Path $env:HOME | Out-Null
    try {
        $cases = @(
            @{ Folder = [System.IO.Path]::GetPathRoot($w.Dir); Reason = 'is a drive root' },
            @{ Folder = $env:HOME; Reason = 'is your user folder or holds it' },
            @{ Folder = $homeParent; Reason = 'is your user folder or holds it' },
            @{ Folder = $w.Game; Reason = 'is a Velquarra install folder' },
            @{ Folder = ($w.Game + '/'); Reason = 'is a Velquarra install folder' },
            @{ Folder = (New-TestGameRoot (Join-Path $w.Dir 'other-game')); Reason = 'is a Velquarra install folder' },
            @{ Folder = $w.Dir; Reason = 'holds the selected Velquarra install' }
        )
        foreach ($case in $cases) {
            $script:Prompts.Clear()
            $script:ConfirmAnswer = $false
            $script:CacheTextBox.Text = $case.Folder
            Invoke-Button 'Clean download cache' { Clear-DownloadCache }
            Assert-Equal 0 $script:Prompts.Count "asked to clean $($case.Folder)"
            Assert-Equal 0 $script:ErrorDialogs.Count 'an error report was made'
            $expected = "Clean refused: the download cache folder $($case.Folder) $($case.Reason). Choose a folder that holds only manager downloads."
            Assert-Equal $expected ([string]$script:StatusLabel.Text) 'status'
        }
        Assert-True (Test-Path -LiteralPath (Join-Path $w.Win64 'Quendrix-Win64-Shipping.exe')) 'the game was touched'

        # Folders beside them are cleaned as usual: one inside the home
        # folder, the default cache, one inside a folder that is no game.
        foreach ($folder in @((Join-Path $env:HOME 'downloads'), (Get-DefaultDownloadCache), (Join-Path $w.Dir 'not-a-game/cache'))) {
            $script:Prompts.Clear()
            $script:CacheTextBox.Text = $folder
            $script:GameRootTextBox.Text = if ($folder -like '*not-a-game*') { Join-Path $w.Dir 'not-a-game' } else { $w.Game }
            Invoke-Button 'Clean download cache' { Clear-DownloadCache }
            Assert-Equal 1 $script:Prompts.Count "$folder was not offered for cleaning"
        }
    } finally {
        $env:HOME = $savedHome
    }
}

# Folders that hold more than manager downloads, or lie where the game or
# the manager keep their own files, are refused even with Yes at hand:
# nothing in them is deleted, and no confirmation is asked.
Test 'Clean refuses a folder that is no artifact cache, a link, or one inside a game, the package or the per-user folder' {
    $w = New-ActionWindow
    $base = $w.Dir
    New-Item -ItemType Directory -Force -Path (Join-Path $w.Win64 'Mods/alpha'), (Join-Path $w.Game 'stuff/mods/alpha') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $w.Win64 'Mods/mods.txt'), "alpha : 1`n")
    [System.IO.File]::WriteAllText((Join-Path $w.Win64 'UE4SS.dll'), 'dll')
    $package = Join-Path $base 'package'
    New-Item -ItemType Directory -Force -Path (Join-Path $package 'mods/alpha') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $package 'vqmodmanager.exe'), 'exe')
    $perUser = Join-Path $env:LOCALAPPDATA 'vqmodmanager'
    New-Item -ItemType Directory -Force -Path (Join-Path $perUser 'support') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $perUser 'launcher-settings.json'), '{}')
    [System.IO.File]::WriteAllText((Join-Path $perUser 'support/launcher-error-1.txt'), 'report')
    $documents = Join-Path $base 'Documents'
    New-Item -ItemType Directory -Force -Path (Join-Path $documents 'mods') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $documents 'letter.txt'), 'letter')
    $realCache = Join-Path $base 'real-cache'
    New-Item -ItemType Directory -Force -Path (Join-Path $realCache 'mods/alpha') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $realCache 'mods/alpha/alpha.zip'), 'zip')
    $linked = Join-Path $base 'linked-cache'
    New-Item -ItemType SymbolicLink -Path $linked -Target $realCache | Out-Null
    $fileKind = Join-Path $base 'file-kind'
    New-Item -ItemType Directory -Force -Path $fileKind | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $fileKind 'mods'), 'not a folder')
    $otherCase = Join-Path $base 'backup'
    New-Item -ItemType Directory -Force -Path (Join-Path $otherCase 'Mods/alpha') | Out-Null
    $advice = ' Choose a folder that holds only manager downloads.'
    $cases = @(
        @{ Folder = (Join-Path $w.Win64 'Mods'); Reason = "lies inside the Velquarra install $($w.Game)" },
        @{ Folder = $w.Win64; Reason = "lies inside the Velquarra install $($w.Game)" },
        @{ Folder = (Join-Path $w.Game 'stuff'); Reason = "lies inside the Velquarra install $($w.Game)" },
        @{ Folder = $package; Reason = "is or lies inside the manager's package folder $package" },
        @{ Folder = (Join-Path $package 'mods'); Reason = "is or lies inside the manager's package folder $package" },
        @{ Folder = $perUser; Reason = "is or lies inside the manager's per-user folder $perUser" },
        @{ Folder = (Join-Path $perUser 'support'); Reason = "is or lies inside the manager's per-user folder $perUser" },
        @{ Folder = $documents; Reason = 'holds "letter.txt", which is no manager download' },
        @{ Folder = $linked; Reason = 'is a link or junction' },
        @{ Folder = $fileKind; Reason = 'holds "mods", which is no manager download' },
        @{ Folder = $otherCase; Reason = 'holds "Mods", which is no manager download' }
    )
    $before = @(Get-ChildItem -LiteralPath $base -Recurse -Force | ForEach-Object { $_.FullName } | Sort-Object)
    foreach ($case in $cases) {
        $script:Prompts.Clear()
        $script:ConfirmAnswer = $true
        $script:ManagerExe = Join-Path $package 'vqmodmanager.exe'
        $script:CacheTextBox.Text = $case.Folder
        Invoke-Button 'Clean download cache' { Clear-DownloadCache }
        Assert-Equal 0 $script:Prompts.Count "asked to clean $($case.Folder)"
        Assert-Equal 0 $script:ErrorDialogs.Count "an error report was made: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal "Clean refused: the download cache folder $($case.Folder) $($case.Reason).$advice" ([string]$script:StatusLabel.Text) 'status'
    }
    # The settings file is written at every action; everything else stays.
    $after = @(Get-ChildItem -LiteralPath $base -Recurse -Force | ForEach-Object { $_.FullName } | Sort-Object)
    Assert-Equal $before $after 'entries after the refusals'
    Assert-Equal 'zip' ([System.IO.File]::ReadAllText((Join-Path $realCache 'mods/alpha/alpha.zip'))) 'the link target'
}

Test 'Clean accepts a real cache, an empty folder and the default cache in the per-user folder' {
    $w = New-ActionWindow
    $cases = @(
        @{ Folder = $w.Cache; Entries = @('mods/alpha/1.2.0/abc/alpha.zip', 'runtime/ue4ss/3.0.1/def/UE4SS.zip', 'framework/fw/0.4.2/x/fw.part') },
        @{ Folder = (Join-Path $w.Dir 'empty'); Entries = @() },
        @{ Folder = (Get-DefaultDownloadCache); Entries = @('mods/beta/2.0.0/abc/beta.zip') }
    )
    foreach ($case in $cases) {
        foreach ($entry in $case.Entries) { New-Item -ItemType File -Force -Path (Join-Path $case.Folder $entry) | Out-Null }
        $script:Prompts.Clear()
        $script:CacheTextBox.Text = $case.Folder
        Invoke-Button 'Clean download cache' { Clear-DownloadCache }
        Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
        Assert-Equal 1 $script:Prompts.Count "$($case.Folder) was not offered for cleaning"
        Assert-True ($script:Prompts[0].Text.Contains("Folder: $($case.Folder)`r`n")) "the confirmation does not name $($case.Folder): $($script:Prompts[0].Text)"
        Assert-Equal 'Download cache cleaned.' ([string]$script:StatusLabel.Text) "$($case.Folder): status"
        Assert-Equal 0 @([System.IO.Directory]::GetFileSystemEntries($case.Folder)).Count "$($case.Folder): entries left"
    }
}

# The cache box text goes to the executable and to the folder check as it
# is, relative to the process's current folder; Clean must empty that folder,
# not the one PowerShell would make of "~".
Test 'Clean empties the folder the cache text names for the executable, taking "~" literally' {
    $w = New-ActionWindow
    $provider = Get-PSProvider -PSProvider FileSystem
    $savedHome = $provider.Home
    $savedCurrent = [System.Environment]::CurrentDirectory
    $fakeHome = Join-Path $w.Dir 'home'
    $current = Join-Path $w.Dir 'current'
    New-Item -ItemType Directory -Force -Path (Join-Path $fakeHome 'downloads/mods'), (Join-Path $current '~/downloads/mods') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $fakeHome 'downloads/mods/keep.zip'), 'keep')
    [System.IO.File]::WriteAllText((Join-Path $current '~/downloads/mods/old.zip'), 'old')
    try {
        $provider.Home = $fakeHome
        [System.Environment]::CurrentDirectory = $current
        $script:CacheTextBox.Text = '~/downloads'
        Invoke-Button 'Clean download cache' { Clear-DownloadCache }
    } finally {
        [System.Environment]::CurrentDirectory = $savedCurrent
        $provider.Home = $savedHome
    }
    Assert-Equal 0 $script:ErrorDialogs.Count "error: $(@($script:ErrorDialogs) -join ' | ')"
    Assert-Equal 'Download cache cleaned.' ([string]$script:StatusLabel.Text) 'status'
    Assert-True (Test-Path -LiteralPath (Join-Path $fakeHome 'downloads/mods/keep.zip')) 'a folder below the home folder was emptied'
    Assert-True (-not (Test-Path -LiteralPath (Join-Path $current '~/downloads/mods'))) 'the cache folder was not emptied'
}

# An entry that cannot be deleted: a folder whose entries may not be removed
# (immutable for root, read-only for anyone else).
function Lock-TestFolder([string]$Path) {
    if ((& id -u) -eq '0') {
        & chattr +i $Path 2>$null
        if ($LASTEXITCODE -ne 0) { return $null }
        return { param($p) & chattr -i $p }
    }
    & chmod 0555 $Path
    return { param($p) & chmod 0755 $p }
}

Test 'Clean fails at an entry it cannot delete, keeps what it deleted before, and stops there' {
    $w = New-ActionWindow
    New-Item -ItemType Directory -Force -Path (Join-Path $w.Cache 'framework'), (Join-Path $w.Cache 'mods'), (Join-Path $w.Cache 'runtime') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $w.Cache 'framework/a-first.zip'), 'a')
    [System.IO.File]::WriteAllText((Join-Path $w.Cache 'mods/held.zip'), 'b')
    [System.IO.File]::WriteAllText((Join-Path $w.Cache 'runtime/c-last.zip'), 'c')
    $locked = Join-Path $w.Cache 'mods'
    $unlock = Lock-TestFolder $locked
    if ($null -eq $unlock) {
        # No way to lock a folder here: the deletion of that one file fails
        # as a locked file does on Windows.
        $held = Join-Path $locked 'held.zip'
        $script:RealRemoveEntry = ${function:Remove-FileSystemEntryItself}
        function Remove-FileSystemEntryItself($Entry) {
            if ($Entry.FullName -eq $held) { throw "The process cannot access the file '$held' because it is being used by another process." }
            & $script:RealRemoveEntry $Entry
        }
    }
    try {
        Invoke-Button 'Clean download cache' { Clear-DownloadCache }
    } finally {
        if ($null -ne $unlock) { & $unlock $locked }
    }
    Assert-Equal 1 $script:ErrorDialogs.Count 'error dialogs'
    Assert-True ($script:ErrorDialogs[0].Contains('held.zip')) "the error does not name the entry: $($script:ErrorDialogs[0])"
    Assert-True (-not $script:ErrorDialogs[0].StartsWith('Exception calling')) "the system's message is still wrapped: $($script:ErrorDialogs[0])"
    Assert-True (-not (Test-Path -LiteralPath (Join-Path $w.Cache 'framework'))) 'the entry before it came back'
    Assert-True (Test-Path -LiteralPath (Join-Path $locked 'held.zip')) 'the locked entry went'
    Assert-True (Test-Path -LiteralPath (Join-Path $w.Cache 'runtime/c-last.zip')) 'Clean went on past the failure'
    Assert-True (-not (Get-LogText).Contains('Download cache cleaned')) 'reported as cleaned'
}

Test 'the folder pickers open at the box folder, fill the box and save the settings; cancelled, they change nothing' {
    foreach ($case in @(
            @{ Action = { Select-GameRoot }; Box = 'GameRootTextBox'; Key = 'gameRoot'; NewFolderButton = 'False'
                Description = 'Select the Velquarra install folder that contains Quendrix\Binaries\Win64.' },
            @{ Action = { Select-CacheRoot }; Box = 'CacheTextBox'; Key = 'downloadCache'; NewFolderButton = 'True'
                Description = 'Select the manager download cache folder.' })) {
        $w = New-ActionWindow
        $box = Get-Variable -Name $case.Box -Scope Script -ValueOnly
        $before = $box.Text
        $settings = Join-Path $env:LOCALAPPDATA 'vqmodmanager/launcher-settings.json'

        $script:PickedFolder = $null
        & $case.Action
        Assert-Equal $before $box.Text 'box after Cancel'
        Assert-True (-not (Test-Path -LiteralPath $settings)) 'settings written after Cancel'
        Assert-Equal $case.Description $script:Prompts[0].Caption 'description'
        Assert-Equal "$($case.NewFolderButton) $before" $script:Prompts[0].Text 'new-folder button and start folder'

        $script:PickedFolder = Join-Path $w.Dir 'picked'
        & $case.Action
        Assert-Equal $script:PickedFolder $box.Text 'box after OK'
        $saved = Get-Content -LiteralPath $settings -Raw | ConvertFrom-Json
        Assert-Equal $script:PickedFolder $saved.($case.Key) 'saved setting'
        Assert-Equal 0 $script:Commands.Count 'a refresh followed'
    }
}

Test 'the install log reads the install part of both report kinds and the repair launch readiness' {
    $install = [pscustomobject]@{
        runtime = [pscustomobject]@{ runtimeVersion = '3.0.1'; installedTo = 'W'; copiedPaths = @('dwmapi.dll', 'UE4SS.dll') }
        framework = [pscustomobject]@{ version = '0.4.2'; installedTo = 'W/Mods/VelquarraFramework' }
        installedMods = @([pscustomobject]@{ name = 'Beta'; version = '2.0.0'; installedTo = 'W/Mods/beta' },
            [pscustomobject]@{ name = 'Alpha'; version = '1.2.0'; installedTo = 'W/Mods/alpha' })
        enabledMods = @('VelquarraFramework', 'beta', 'alpha')
    }
    $installLines = @('Installed runtime 3.0.1 to W', 'Copied runtime file: dwmapi.dll', 'Copied runtime file: UE4SS.dll',
        'Installed framework 0.4.2 to W/Mods/VelquarraFramework', 'Installed mod Beta 2.0.0 to W/Mods/beta',
        'Installed mod Alpha 1.2.0 to W/Mods/alpha', 'Enabled in mods.txt: VelquarraFramework, beta, alpha')
    $cases = @(
        @{ Report = $install; Lines = $installLines },
        @{ Report = [pscustomobject]@{ install = $install; launch = [pscustomobject]@{ ready = $true; blockingIssues = @() } }
            Lines = $installLines + @('Launch readiness: ready') },
        @{ Report = [pscustomobject]@{ install = [pscustomobject]@{ runtime = $null; framework = $null; installedMods = @(); enabledMods = @() }
                launch = [pscustomobject]@{ ready = $false; blockingIssues = @('one', 'two') } }
            Lines = @('Launch readiness: blocked one; two') }
    )
    foreach ($case in $cases) {
        $script:LogLines = New-Object System.Collections.Generic.List[string]
        $script:LogTextBox = $null
        Write-CatalogInstallReportLog $case.Report
        Assert-Equal $case.Lines @($script:LogLines | ForEach-Object { $_ -replace '^\[[^\]]*\] ', '' })
    }
}

Stop-TestHttpServer $script:Server
foreach ($dir in @($script:CreatedDirs) + @($script:SiteDir)) {
    Remove-Item -LiteralPath $dir -Recurse -Force -ErrorAction SilentlyContinue
}
Complete-Tests
