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

# The controls other regions touch, and the last command results the grid is
# built from; all stay null until the window is built and the first refresh.
$script:Form = $null
$script:GameRootTextBox = $null
$script:CacheTextBox = $null
$script:ManagerExeLabel = $null
$script:StatusLabel = $null
$script:RuntimeStatusLabel = $null
$script:FrameworkStatusLabel = $null
$script:InstallRuntimeButton = $null
$script:UninstallRuntimeButton = $null
$script:RepairRuntimeButton = $null
$script:Grid = $null
$script:LogTextBox = $null
$script:Catalog = $null
$script:State = $null
$script:LaunchPlan = $null

$script:UserNoticePrefix = '__VQM_USER_NOTICE__'

function New-FormLabel([string]$Text, [int]$Left, [int]$Top, [int]$Width, [int]$Height, [string]$Anchor) {
    $label = New-Object System.Windows.Forms.Label
    $label.Text = $Text
    $label.Location = New-Object System.Drawing.Point($Left, $Top)
    $label.Size = New-Object System.Drawing.Size($Width, $Height)
    $label.Anchor = [System.Windows.Forms.AnchorStyles]$Anchor
    $label
}

function New-FormTextBox([int]$Left, [int]$Top, [int]$Width, [string]$Anchor) {
    $box = New-Object System.Windows.Forms.TextBox
    $box.Location = New-Object System.Drawing.Point($Left, $Top)
    $box.Width = $Width
    $box.Anchor = [System.Windows.Forms.AnchorStyles]$Anchor
    $box
}

function Initialize-Form {
    $form = New-Object System.Windows.Forms.Form
    $form.Text = Get-ManagerWindowTitle
    $form.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterScreen
    $form.MinimumSize = New-Object System.Drawing.Size(1040, 680)
    $form.Size = New-Object System.Drawing.Size(1180, 760)
    $form.ShowInTaskbar = $true
    $script:Form = $form

    $form.Controls.Add((New-FormLabel 'Velquarra' 12 16 90 20 'Top, Left'))
    $script:GameRootTextBox = New-FormTextBox 110 12 700 'Top, Left, Right'
    $form.Controls.Add($script:GameRootTextBox)
    $button = New-Button 'Detect' 820 10 92 { Invoke-UiAction 'Detect Velquarra' { AutoDetect-VelquarraRoot } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Browse' 918 10 92 { Select-GameRoot }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Refresh' 1020 10 130 { Invoke-UiAction 'Refresh state' { Refresh-ManagerView } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)

    $form.Controls.Add((New-FormLabel 'Cache' 12 52 90 20 'Top, Left'))
    $script:CacheTextBox = New-FormTextBox 110 48 810 'Top, Left, Right'
    $form.Controls.Add($script:CacheTextBox)
    $button = New-Button 'Browse' 930 46 100 { Select-CacheRoot }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Clean' 1040 46 110 { Invoke-UiAction 'Clean download cache' { Clear-DownloadCache } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)

    $script:ManagerExeLabel = New-FormLabel 'Manager executable: ' 110 84 1040 20 'Top, Left, Right'
    $form.Controls.Add($script:ManagerExeLabel)

    $group = New-Object System.Windows.Forms.GroupBox
    $group.Text = 'Runtime and framework'
    $group.Location = New-Object System.Drawing.Point(12, 112)
    $group.Size = New-Object System.Drawing.Size(1138, 68)
    $group.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Left, Right'
    $script:RuntimeStatusLabel = New-FormLabel 'UE4SS Runtime: select a game folder and refresh' 12 20 1110 18 'Top, Left, Right'
    $script:FrameworkStatusLabel = New-FormLabel 'VelquarraFramework: select a game folder and refresh' 12 42 1110 18 'Top, Left, Right'
    $group.Controls.Add($script:RuntimeStatusLabel)
    $group.Controls.Add($script:FrameworkStatusLabel)
    $form.Controls.Add($group)

    $grid = New-Object System.Windows.Forms.DataGridView
    $grid.Location = New-Object System.Drawing.Point(12, 190)
    $grid.Size = New-Object System.Drawing.Size(1138, 290)
    $grid.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Bottom, Left, Right'
    $grid.AllowUserToAddRows = $false
    $grid.AllowUserToDeleteRows = $false
    $grid.MultiSelect = $true
    $grid.SelectionMode = [System.Windows.Forms.DataGridViewSelectionMode]::FullRowSelect
    $grid.RowHeadersVisible = $false
    $grid.AutoSizeColumnsMode = [System.Windows.Forms.DataGridViewAutoSizeColumnsMode]::None
    $select = New-Object System.Windows.Forms.DataGridViewCheckBoxColumn
    $select.Name = 'Select'
    $select.HeaderText = ''
    $select.Width = 36
    $select.ReadOnly = $false
    $null = $grid.Columns.Add($select)
    Add-TextColumn $grid 'Kind' 'Kind' 80 $false
    Add-TextColumn $grid 'Source' 'Source' 90
    Add-TextColumn $grid 'Id' 'Id' 170
    Add-TextColumn $grid 'Name' 'Name' 170
    Add-TextColumn $grid 'Status' 'Status' 125
    Add-TextColumn $grid 'Installed' 'Installed' 70
    Add-TextColumn $grid 'Enabled' 'Enabled' 70
    Add-TextColumn $grid 'InstalledVersion' 'Installed Ver.' 95
    Add-TextColumn $grid 'CatalogVersion' 'Latest Ver.' 90
    Add-TextColumn $grid 'Size' 'Size' 80
    Add-TextColumn $grid 'Folder' 'Folder' 145 $false
    Add-TextColumn $grid 'Dependencies' 'Details' 230
    # A tick is only a pending edit until the cell loses focus; commit it at
    # once so that the selection a button reads is the one the user sees.
    $grid.Add_CurrentCellDirtyStateChanged({
        if ($script:Grid.IsCurrentCellDirty) {
            $null = $script:Grid.CommitEdit([System.Windows.Forms.DataGridViewDataErrorContexts]::Commit)
        }
    })
    $script:Grid = $grid
    $form.Controls.Add($grid)

    $script:InstallRuntimeButton = New-Button 'Install Runtime + Framework' 12 492 190 { Invoke-UiAction 'Install runtime and framework' { Install-RuntimeAndFramework } }
    $script:UninstallRuntimeButton = New-Button 'Uninstall Runtime + Framework' 210 492 205 { Invoke-UiAction 'Uninstall runtime and framework' { Uninstall-RuntimeAndFramework } }
    $script:RepairRuntimeButton = New-Button 'Repair Runtime + Framework' 423 492 185 { Invoke-UiAction 'Repair runtime and framework' { Repair-RuntimeAndFramework } }
    $form.Controls.Add($script:InstallRuntimeButton)
    $form.Controls.Add($script:UninstallRuntimeButton)
    $form.Controls.Add($script:RepairRuntimeButton)

    $form.Controls.Add((New-Button 'Install Selected' 12 530 130 { Invoke-UiAction 'Install selected mods' { Install-SelectedMods } }))
    $form.Controls.Add((New-Button 'Repair Selected' 150 530 125 { Invoke-UiAction 'Repair selected mods' { Repair-SelectedMods } }))
    $form.Controls.Add((New-Button 'Enable' 283 530 85 { Invoke-UiAction 'Enable selected mods' { Set-SelectedModState $true } }))
    $form.Controls.Add((New-Button 'Disable' 376 530 85 { Invoke-UiAction 'Disable selected mods' { Set-SelectedModState $false } }))
    $form.Controls.Add((New-Button 'Uninstall' 469 530 90 { Invoke-UiAction 'Uninstall selected mods' { Uninstall-SelectedMods } }))
    $form.Controls.Add((New-Button 'Configure' 567 530 95 { Invoke-UiAction 'Configure selected mod' { Configure-SelectedMod } }))
    $form.Controls.Add((New-Button 'Launch Velquarra' 670 530 130 { Invoke-UiAction 'Launch Velquarra' { Launch-Velquarra } }))
    $form.Controls.Add((New-Button 'Check Updates' 808 530 120 { Invoke-UiAction 'Check updates' { Check-Updates } }))
    $form.Controls.Add((New-Button 'Support Report' 936 530 124 { Invoke-UiAction 'Create support report' { Export-SupportReport } }))

    $script:StatusLabel = New-FormLabel '' 12 566 1138 22 'Bottom, Left, Right'
    $form.Controls.Add($script:StatusLabel)

    $log = New-Object System.Windows.Forms.TextBox
    $log.Location = New-Object System.Drawing.Point(12, 594)
    $log.Size = New-Object System.Drawing.Size(1138, 108)
    $log.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Left, Right'
    $log.Multiline = $true
    $log.ScrollBars = [System.Windows.Forms.ScrollBars]::Vertical
    $log.ReadOnly = $true
    $script:LogTextBox = $log
    $form.Controls.Add($log)

    $form.Add_Shown({
        $script:Form.WindowState = [System.Windows.Forms.FormWindowState]::Normal
        $script:Form.TopMost = $true
        $script:Form.BringToFront()
        $script:Form.Activate()
        $script:Form.TopMost = $false
        # Queued, so that the window is painted before the first commands run.
        $null = $script:Form.BeginInvoke([System.Action] { Invoke-UiAction 'Refresh state' { Refresh-ManagerView } })
    })

    Set-RuntimeFrameworkActionState $false $false
}

function New-Button([string]$Text, [int]$Left, [int]$Top, [int]$Width, [scriptblock]$OnClick) {
    $button = New-Object System.Windows.Forms.Button
    $button.Text = $Text
    $button.Location = New-Object System.Drawing.Point($Left, $Top)
    $button.Size = New-Object System.Drawing.Size($Width, 30)
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Left'
    $button.Add_Click($OnClick)
    $button
}

function Add-TextColumn($Grid, [string]$Name, [string]$Header, [int]$Width, [bool]$Visible = $true) {
    $column = New-Object System.Windows.Forms.DataGridViewTextBoxColumn
    $column.Name = $Name
    $column.HeaderText = $Header
    $column.Width = $Width
    $column.ReadOnly = $true
    $column.Visible = $Visible
    $null = $Grid.Columns.Add($column)
}

function Get-StatusText {
    if ($null -ne $script:StatusLabel) { return [string]$script:StatusLabel.Text }
    return $script:LastStatus
}

function Set-WaitCursor([bool]$Waiting) {
    if ($null -eq $script:Form) { return }
    $script:Form.UseWaitCursor = $Waiting
    if ($Waiting) {
        [System.Windows.Forms.Cursor]::Current = [System.Windows.Forms.Cursors]::WaitCursor
    } else {
        [System.Windows.Forms.Cursor]::Current = [System.Windows.Forms.Cursors]::Default
    }
}

function Invoke-UiAction([string]$Description, [scriptblock]$Action) {
    try {
        Sync-Inputs
        Set-WaitCursor $true
        $pending = "$Description..."
        Set-Status $pending
        if ($null -ne $script:Form) { [System.Windows.Forms.Application]::DoEvents() }
        & $Action
        if ((Get-StatusText) -ceq $pending) { Set-Status "$Description complete." }
    } catch {
        $message = [string]$_.Exception.Message
        if ($message.StartsWith($script:UserNoticePrefix, [System.StringComparison]::Ordinal)) {
            $notice = $message.Substring($script:UserNoticePrefix.Length)
            Set-Status $notice
            Append-Log $notice
        } else {
            Show-Error $message $Description
        }
    } finally {
        try { Set-WaitCursor $false } catch { }
    }
}

function Stop-UserActionNotice([string]$Message) {
    throw ($script:UserNoticePrefix + $Message)
}

function Refresh-ManagerView {
    $script:Catalog = Invoke-ManagerJson @('catalog-url', $script:CatalogUrl)
    if (-not [string]::IsNullOrWhiteSpace($script:GameRoot)) {
        # The root is not tested here: the executable reports what is wrong
        # with a root in its state and launch plan.
        $script:State = Invoke-ManagerJson @('catalog-state-url', $script:GameRoot, $script:CatalogUrl)
        $script:LaunchPlan = Invoke-ManagerJson @('launch-plan-url', $script:GameRoot, $script:CatalogUrl)
        Set-Status (Get-LaunchPlanStatusText $script:LaunchPlan)
    } else {
        $script:State = $null
        $script:LaunchPlan = $null
        Set-Status 'Catalog loaded. Select a Velquarra install folder to inspect state.'
    }
    Populate-ModGrid
}

# Walking the list counts its items whether the helper hands the list back
# whole or item by item.
function Get-ItemCount($Value) {
    $count = 0
    foreach ($item in (ConvertTo-Array $Value)) { $count++ }
    return $count
}

function Get-LaunchPlanStatusText($Plan) {
    if ($Plan.ready -eq $true) {
        $warnings = Get-ItemCount (Get-PropertyValue $Plan 'warnings' $null)
        if ($warnings -gt 0) { return "Ready to launch with $warnings warning(s)." }
        return 'Ready to launch.'
    }
    $issues = Get-ItemCount $Plan.blockingIssues
    return "Launch blocked by $issues issue(s)."
}

function Get-CatalogStateModRowValues($Mod) {
    @{
        Kind = 'catalog'
        Source = 'Catalog'
        Id = [string](Get-PropertyValue $Mod 'id' '')
        Name = [string](Get-PropertyValue $Mod 'name' '')
        Status = [string](Get-PropertyValue $Mod 'status' '')
        Installed = Format-Boolean (Get-PropertyValue $Mod 'installed' $false)
        Enabled = Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)
        InstalledVersion = [string](Get-PropertyValue $Mod 'installedVersion' '')
        CatalogVersion = [string](Get-PropertyValue $Mod 'catalogVersion' '')
        Size = Format-OptionalByteCount (Get-PropertyValue $Mod 'packageSizeBytes' $null)
        Folder = [string](Get-PropertyValue $Mod 'folder' '')
        Dependencies = Format-Dependencies (Get-PropertyValue $Mod 'dependencies' $null)
    }
}

function Get-UnknownModRowValues($Mod) {
    @{
        Kind = 'unknown'
        Source = 'Local'
        Id = [string](Get-PropertyValue $Mod 'id' '')
        Name = [string](Get-PropertyValue $Mod 'name' '')
        Status = 'unknown-installed'
        Installed = 'yes'
        Enabled = Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)
        InstalledVersion = [string](Get-PropertyValue $Mod 'version' '')
        CatalogVersion = ''
        Size = ''
        Folder = [string](Get-PropertyValue $Mod 'folder' '')
        Dependencies = 'Not in catalog'
    }
}

function Get-InvalidModRowValues($Mod) {
    $folder = [string](Get-PropertyValue $Mod 'folder' '')
    @{
        Kind = 'invalid'
        Source = 'Invalid'
        Id = ''
        Name = $folder
        Status = [string](Get-PropertyValue $Mod 'status' 'invalid-installed-manifest')
        Installed = 'yes'
        Enabled = Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)
        InstalledVersion = ''
        CatalogVersion = ''
        Size = ''
        Folder = $folder
        Dependencies = [string](Get-PropertyValue $Mod 'error' '')
    }
}

function Get-CatalogOnlyModRowValues($Mod) {
    $latest = Get-PropertyValue $Mod 'latest' $null
    @{
        Kind = 'catalog'
        Source = 'Catalog'
        Id = [string](Get-PropertyValue $Mod 'id' '')
        Name = [string](Get-PropertyValue $Mod 'name' '')
        Status = 'catalog'
        Installed = ''
        Enabled = ''
        InstalledVersion = ''
        CatalogVersion = [string](Get-PropertyValue $latest 'version' '')
        Size = Format-OptionalByteCount (Get-PropertyValue $latest 'packageSizeBytes' $null)
        Folder = ''
        Dependencies = ''
    }
}

function Populate-ModGrid {
    Clear-ModGrid
    Update-RuntimeFrameworkStatus
    if ($null -ne $script:State) {
        foreach ($mod in (ConvertTo-Array $script:State.mods)) { Add-ModRow (Get-CatalogStateModRowValues $mod) }
        foreach ($mod in (ConvertTo-Array (Get-PropertyValue $script:State 'unknownInstalledMods' $null))) { Add-ModRow (Get-UnknownModRowValues $mod) }
        foreach ($mod in (ConvertTo-Array (Get-PropertyValue $script:State 'invalidInstalledMods' $null))) { Add-ModRow (Get-InvalidModRowValues $mod) }
    } elseif ($null -ne $script:Catalog) {
        foreach ($mod in (ConvertTo-Array $script:Catalog.mods)) { Add-ModRow (Get-CatalogOnlyModRowValues $mod) }
    }
}

function Add-ModRow([hashtable]$Values) {
    $index = $script:Grid.Rows.Add()
    $row = $script:Grid.Rows[$index]
    $row.Cells['Select'].Value = $false
    foreach ($name in $Values.Keys) {
        if ($script:Grid.Columns.Contains($name)) { $row.Cells[$name].Value = $Values[$name] }
    }
}

function Clear-ModGrid {
    $script:Grid.Rows.Clear()
}

function Format-Boolean($Value) {
    if (($Value -is [bool]) -and $Value) { return 'yes' }
    return 'no'
}

function Format-Dependencies($Dependencies) {
    $parts = foreach ($dependency in (ConvertTo-Array $Dependencies)) {
        $id = [string](Get-PropertyValue $dependency 'id' '')
        $installed = Get-PropertyValue $dependency 'installed' $false
        $satisfied = Get-PropertyValue $dependency 'satisfiedByInstalled' $false
        if (($installed -is [bool]) -and $installed -and ($satisfied -is [bool]) -and $satisfied) { "$id ok" } else { "$id missing" }
    }
    return (@($parts) -join '; ')
}

function Format-ArrayText($Value) {
    $texts = foreach ($item in (ConvertTo-Array $Value)) { [string]$item }
    return (@($texts) -join '; ')
}

function Update-RuntimeFrameworkStatus {
    if ($null -eq $script:State) {
        $script:RuntimeStatusLabel.Text = 'UE4SS Runtime: select a game folder and refresh'
        $script:FrameworkStatusLabel.Text = 'VelquarraFramework: select a game folder and refresh'
        Set-RuntimeFrameworkActionState $false $false
        return
    }
    $runtime = Get-PropertyValue $script:State 'runtime' $null
    $framework = Get-PropertyValue $script:State 'framework' $null
    $runtimeText = Format-ComponentStatusText 'UE4SS Runtime' $runtime 'zDEV-UE4SS'
    $missing = Format-ArrayText (Get-PropertyValue $runtime 'missingRequiredFiles' $null)
    if (-not [string]::IsNullOrWhiteSpace($missing)) { $runtimeText += " | missing: $missing" }
    $frameworkText = Format-ComponentStatusText 'VelquarraFramework' $framework 'VelquarraFramework'
    if ($null -ne $framework -and (Get-PropertyValue $framework 'targetGameBuildCompatible' $true) -eq $false) {
        $frameworkText += ' | incompatible game build'
    }
    $script:RuntimeStatusLabel.Text = $runtimeText
    $script:FrameworkStatusLabel.Text = $frameworkText
    $bothInstalled = ((Get-PropertyValue $runtime 'installed' $false) -eq $true) -and ((Get-PropertyValue $framework 'installed' $false) -eq $true)
    Set-RuntimeFrameworkActionState $bothInstalled $true
}

function Format-ComponentStatusText([string]$Name, $Component, [string]$DefaultPackageName) {
    if ($null -eq $Component) {
        return "${Name}: not installed | installed - | latest - | $DefaultPackageName"
    }
    $installed = if ((Get-PropertyValue $Component 'installed' $false) -eq $true) { 'installed' } else { 'not installed' }
    $installedVersion = Get-TextOrDefault (Get-PropertyValue $Component 'installedVersion' $null) '-'
    $catalogVersion = Get-TextOrDefault (Get-PropertyValue $Component 'catalogVersion' $null) '-'
    $packageName = Get-TextOrDefault (Get-PropertyValue $Component 'packageName' $null) $DefaultPackageName
    return "${Name}: $installed | installed $installedVersion | latest $catalogVersion | $packageName"
}

function Get-TextOrDefault($Value, [string]$Default) {
    if ($null -eq $Value -or [string]::IsNullOrWhiteSpace([string]$Value)) { return $Default }
    return [string]$Value
}

function Set-RuntimeFrameworkActionState([bool]$Installed, [bool]$HasState) {
    $script:InstallRuntimeButton.Enabled = $HasState -and -not $Installed
    $script:UninstallRuntimeButton.Enabled = $HasState -and $Installed
    $script:RepairRuntimeButton.Enabled = $HasState -and $Installed
}

function Get-RowCellText($Row, [string]$Name) {
    $value = $Row.Cells[$Name].Value
    if ($null -eq $value) { return '' }
    return [string]$value
}

function Test-RowTicked($Row) {
    $value = $Row.Cells['Select'].Value
    return (($value -is [bool]) -and $value)
}

function Get-RowKind($Row) {
    $kind = Get-RowCellText $Row 'Kind'
    if ([string]::IsNullOrWhiteSpace($kind)) { return 'catalog' }
    return $kind
}

function Get-RowLabel($Row) {
    foreach ($name in @('Id', 'Folder', 'Name')) {
        $text = Get-RowCellText $Row $name
        if (-not [string]::IsNullOrWhiteSpace($text)) { return $text }
    }
    return 'selected row'
}

function Get-SelectedModIds {
    $ids = New-Object System.Collections.Generic.List[string]
    $unsupported = New-Object System.Collections.Generic.List[string]
    foreach ($row in $script:Grid.Rows) {
        if (-not (Test-RowTicked $row)) { continue }
        if ((Get-RowKind $row) -ne 'catalog') {
            $unsupported.Add((Get-RowLabel $row))
            continue
        }
        $id = Get-RowCellText $row 'Id'
        if (-not [string]::IsNullOrWhiteSpace($id)) { $ids.Add($id) }
    }
    if ($unsupported.Count -gt 0) {
        throw ('Install and repair actions only support catalog mods. Unselect: ' + ($unsupported -join ', '))
    }
    $ids
}

function Get-SelectedInstalledFolders {
    $folders = New-Object System.Collections.Generic.List[string]
    $unsupported = New-Object System.Collections.Generic.List[string]
    foreach ($row in $script:Grid.Rows) {
        if (-not (Test-RowTicked $row)) { continue }
        if ((Get-RowKind $row) -eq 'invalid') {
            $unsupported.Add((Get-RowLabel $row))
            continue
        }
        $folder = Get-RowCellText $row 'Folder'
        if ([string]::IsNullOrWhiteSpace($folder)) {
            throw ('The selected row is not an installed mod with a valid manifest: ' + (Get-RowLabel $row))
        }
        $folders.Add($folder)
    }
    if ($unsupported.Count -gt 0) {
        throw ('Enable and disable only support installed mods with valid manifests. Unselect: ' + ($unsupported -join ', '))
    }
    if ($folders.Count -eq 0) { Stop-UserActionNotice 'Select one or more installed mods first.' }
    $folders
}

function Get-SelectedSingleInstalledFolder {
    $folders = @(Get-SelectedInstalledFolders)
    if ($folders.Count -gt 1) { throw 'Select exactly one installed mod to configure.' }
    $folders[0]
}

#endregion

#region Diagnostics, error and support reports

# The last 300 log lines, for error reports; the log box keeps every line.
$script:LogLines = New-Object System.Collections.Generic.List[string]
$script:LogMemoryLines = 300
$script:LastStatus = ''
$script:ManagerCaption = 'Velquarra Mod Manager'
$script:SupportContactText = 'When you ask for help with the manager, attach this saved file or paste the report text below.'

function Get-ReportTimestamp {
    (Get-Date).ToString('yyyyMMdd-HHmmss', [System.Globalization.CultureInfo]::InvariantCulture)
}

function Write-Utf8File([string]$Path, [string]$Text) {
    [System.IO.File]::WriteAllText($Path, $Text, (New-Object System.Text.UTF8Encoding $false))
}

function Append-Log([string]$Message) {
    $stamp = (Get-Date).ToString('yyyy-MM-dd HH:mm:ss', [System.Globalization.CultureInfo]::InvariantCulture)
    $line = "[$stamp] $Message"
    $script:LogLines.Add($line)
    while ($script:LogLines.Count -gt $script:LogMemoryLines) { $script:LogLines.RemoveAt(0) }
    if ($null -ne $script:LogTextBox) { $script:LogTextBox.AppendText($line + "`r`n") }
}

function Set-Status([string]$Message) {
    $script:LastStatus = $Message
    if ($null -ne $script:StatusLabel) { $script:StatusLabel.Text = $Message }
    Append-Log $Message
}

# A script-state value for a report, empty when start-up has not set it yet:
# a report made during start-up must not fail on what is still missing.
function Get-ReportStateValue([string]$Name) {
    $variable = Get-Variable -Name $Name -Scope Script -ErrorAction SilentlyContinue
    if ($null -eq $variable -or $null -eq $variable.Value) { return '' }
    return [string]$variable.Value
}

function Get-BasicSupportContext {
    $context = [ordered]@{
        timestamp = (Get-Date).ToUniversalTime().ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", [System.Globalization.CultureInfo]::InvariantCulture)
        managerExe = Get-ReportStateValue 'ManagerExe'
        managerLauncher = [string]$PSCommandPath
        powershell = [string]$PSVersionTable.PSVersion
        os = ''
        machine = ''
        totalMemoryGb = ''
        gpu = ''
        gameRoot = ''
        gameRootLooksValid = $false
        win64Path = ''
        modsPath = ''
        modsTxtExists = $false
        installedModFolders = @()
        downloadCache = Get-ReportStateValue 'DownloadCache'
        catalogUrl = Get-ReportStateValue 'CatalogUrl'
        managerReleaseUrl = Get-ReportStateValue 'ManagerReleaseUrl'
    }
    # Each system query stands alone: one that fails or is missing (as off
    # Windows) leaves only its own fields empty.
    try {
        $os = Get-CimInstance -ClassName Win32_OperatingSystem -ErrorAction Stop | Select-Object -First 1
        if ($null -ne $os) { $context.os = ('{0} {1} build {2}' -f $os.Caption, $os.Version, $os.BuildNumber) }
    } catch { }
    try {
        $computer = Get-CimInstance -ClassName Win32_ComputerSystem -ErrorAction Stop | Select-Object -First 1
        if ($null -ne $computer) {
            $context.machine = ('{0} {1}' -f $computer.Manufacturer, $computer.Model)
            if ($null -ne $computer.TotalPhysicalMemory) {
                $context.totalMemoryGb = [math]::Round([double]$computer.TotalPhysicalMemory / 1GB, 2)
            }
        }
    } catch { }
    try {
        $names = @(Get-CimInstance -ClassName Win32_VideoController -ErrorAction Stop |
            ForEach-Object { [string]$_.Name } |
            Where-Object { -not [string]::IsNullOrWhiteSpace($_) })
        $context.gpu = $names -join '; '
    } catch { }

    $root = Get-ReportStateValue 'GameRoot'
    $context.gameRoot = $root
    if (-not [string]::IsNullOrWhiteSpace($root)) {
        try {
            $context.gameRootLooksValid = [bool](Test-VelquarraRoot $root)
            $win64 = [System.IO.Path]::Combine($root, 'Quendrix', 'Binaries', 'Win64')
            $mods = [System.IO.Path]::Combine($win64, 'Mods')
            $context.win64Path = $win64
            $context.modsPath = $mods
            $context.modsTxtExists = Test-Path -LiteralPath ([System.IO.Path]::Combine($mods, 'mods.txt')) -PathType Leaf
            if (Test-Path -LiteralPath $mods -PathType Container) {
                $context.installedModFolders = @(Get-ChildItem -LiteralPath $mods -Directory -Force |
                    ForEach-Object { $_.Name } | Sort-Object)
            }
        } catch { }
    }
    $context
}

function Format-SupportContextValue($Value) {
    if ($null -eq $Value) { return '' }
    if ($Value -is [System.Array]) { return (@($Value | ForEach-Object { [string]$_ }) -join '; ') }
    return [string]$Value
}

function New-ErrorReportText([string]$Action, [string]$Message, [string]$ReportPath) {
    $lines = New-Object System.Collections.Generic.List[string]
    $lines.Add('Velquarra Mod Manager error report')
    $lines.Add('')
    $lines.Add("Action: $Action")
    $lines.Add("Error: $Message")
    if (-not [string]::IsNullOrEmpty($ReportPath)) { $lines.Add("Saved report: $ReportPath") }
    $lines.Add('')
    $lines.Add('System')
    $context = Get-BasicSupportContext
    foreach ($key in $context.Keys) { $lines.Add("${key}: $(Format-SupportContextValue $context[$key])") }
    $lines.Add('')
    $lines.Add('Recent launcher log')
    foreach ($line in @($script:LogLines)) { $lines.Add($line) }
    return ($lines -join "`r`n")
}

function Save-ErrorReport([string]$Action, [string]$Message) {
    $directory = Get-SupportReportDirectory
    $null = [System.IO.Directory]::CreateDirectory($directory)
    $path = Join-Path $directory ('launcher-error-{0}.txt' -f (Get-ReportTimestamp))
    $text = New-ErrorReportText $Action $Message $path
    Write-Utf8File $path $text
    [pscustomobject]@{ Path = $path; Text = $text }
}

# The error and support dialogs share one build: a top text, the report in a
# read-only box, "Copy Report" and "OK".
function Show-ReportDialog([string]$Title, [int]$Width, [int]$Height, [string]$TopText, [int]$TopHeight, [int]$BoxTop, [int]$BoxHeight, [int]$CopyLeft, [int]$OkLeft, [int]$ButtonTop, [string]$ReportText) {
    $inner = $Width - 40
    $dialog = New-Object System.Windows.Forms.Form
    try {
        $dialog.Text = $Title
        $dialog.Size = New-Object System.Drawing.Size($Width, $Height)
        $dialog.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterParent
        $dialog.MinimizeBox = $false
        $dialog.MaximizeBox = $false
        $dialog.ShowInTaskbar = $false

        $top = New-Object System.Windows.Forms.Label
        $top.Location = New-Object System.Drawing.Point(12, 12)
        $top.Size = New-Object System.Drawing.Size($inner, $TopHeight)
        $top.Text = $TopText
        $dialog.Controls.Add($top)

        $box = New-Object System.Windows.Forms.TextBox
        $box.Location = New-Object System.Drawing.Point(12, $BoxTop)
        $box.Size = New-Object System.Drawing.Size($inner, $BoxHeight)
        $box.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Bottom, Left, Right'
        $box.Multiline = $true
        $box.ReadOnly = $true
        $box.WordWrap = $false
        $box.ScrollBars = [System.Windows.Forms.ScrollBars]::Both
        $box.Text = $ReportText
        $dialog.Controls.Add($box)

        $copy = New-Object System.Windows.Forms.Button
        $copy.Text = 'Copy Report'
        $copy.Location = New-Object System.Drawing.Point($CopyLeft, $ButtonTop)
        $copy.Size = New-Object System.Drawing.Size(130, 30)
        $copy.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Right'
        $copy.Add_Click({ [System.Windows.Forms.Clipboard]::SetText($box.Text) }.GetNewClosure())
        $dialog.Controls.Add($copy)

        $ok = New-Object System.Windows.Forms.Button
        $ok.Text = 'OK'
        $ok.Location = New-Object System.Drawing.Point($OkLeft, $ButtonTop)
        $ok.Size = New-Object System.Drawing.Size(130, 30)
        $ok.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Right'
        $ok.DialogResult = [System.Windows.Forms.DialogResult]::OK
        $dialog.Controls.Add($ok)
        $dialog.AcceptButton = $ok

        if ($null -ne $script:Form) { $null = $dialog.ShowDialog($script:Form) } else { $null = $dialog.ShowDialog() }
    } finally {
        $dialog.Dispose()
    }
}

function Show-ErrorReportDialog([string]$Message, [string]$ReportText) {
    Show-ReportDialog 'Velquarra Mod Manager Error' 760 560 'Something went wrong. Send this report text when asking for help.' 48 64 390 456 598 466 $ReportText
}

function Show-SupportReportDialog([string]$ReportPath, [string]$ReportText) {
    $top = "Support report saved:`r`n$ReportPath`r`n`r`n$script:SupportContactText"
    Show-ReportDialog 'Velquarra Mod Manager Support Report' 820 610 $top 64 84 410 516 662 508 $ReportText
}

function Show-ErrorMessageBox([string]$Text, [bool]$Owned) {
    $buttons = [System.Windows.Forms.MessageBoxButtons]::OK
    $icon = [System.Windows.Forms.MessageBoxIcon]::Error
    if ($Owned -and $null -ne $script:Form) {
        $null = [System.Windows.Forms.MessageBox]::Show($script:Form, $Text, $script:ManagerCaption, $buttons, $icon)
    } else {
        $null = [System.Windows.Forms.MessageBox]::Show($Text, $script:ManagerCaption, $buttons, $icon)
    }
}

function Show-Error([string]$Message, [string]$Action = 'Unknown action') {
    Set-Status 'Error'
    Append-Log $Message
    try {
        $saved = Save-ErrorReport $Action $Message
        Append-Log "Error report saved: $($saved.Path)"
        Show-ErrorReportDialog $Message $saved.Text
    } catch {
        Show-ErrorMessageBox "$Message`r`n`r`nCould not write error report: $($_.Exception.Message)" $true
    }
}

function Show-BootstrapError([string]$Message) {
    $head = "Velquarra Mod Manager could not start.`r`n`r`n$Message`r`n`r`n"
    try {
        $saved = Save-ErrorReport 'Start manager' $Message
        $text = $head + "Report saved:`r`n$($saved.Path)"
    } catch {
        $text = $head + "Could not write error report: $($_.Exception.Message)"
    }
    Show-ErrorMessageBox $text $false
}

$script:ProcessExceptionHandlerSource = @'
using System;
using System.Collections.Generic;
using System.IO;
using System.Management.Automation;
using System.Management.Automation.Runspaces;
using System.Text;
using System.Windows.Forms;

public static class VqmProcessExceptionHandler
{
    private static ScriptBlock reportScript;
    private static string supportDirectory;
    private static List<string> logLines;
    private static bool registered;

    public static void Register(ScriptBlock script, string directory, List<string> lines)
    {
        reportScript = script;
        supportDirectory = directory;
        logLines = lines;
        if (!registered)
        {
            AppDomain.CurrentDomain.UnhandledException += OnUnhandledException;
            registered = true;
        }
    }

    private static void OnUnhandledException(object sender, UnhandledExceptionEventArgs e)
    {
        try
        {
            string message = e.ExceptionObject != null ? e.ExceptionObject.ToString() : "Unhandled process exception.";
            if (Runspace.DefaultRunspace != null && reportScript != null)
            {
                try
                {
                    reportScript.Invoke(message);
                    return;
                }
                catch
                {
                }
            }
            // No runspace on this thread: the same report without the system
            // facts, which only the script can gather.
            string stamp = DateTime.Now.ToString("yyyyMMdd-HHmmss", System.Globalization.CultureInfo.InvariantCulture);
            Directory.CreateDirectory(supportDirectory);
            string path = Path.Combine(supportDirectory, "launcher-error-" + stamp + ".txt");
            StringBuilder text = new StringBuilder();
            text.Append("Velquarra Mod Manager error report\r\n\r\n");
            text.Append("Action: Unhandled process exception\r\n");
            text.Append("Error: " + message + "\r\n");
            text.Append("Saved report: " + path + "\r\n\r\n");
            text.Append("Recent launcher log");
            string[] lines = new string[0];
            try { lines = logLines.ToArray(); } catch { }
            foreach (string line in lines) { text.Append("\r\n" + line); }
            File.WriteAllText(path, text.ToString(), new UTF8Encoding(false));
            MessageBox.Show("Velquarra Mod Manager hit an unhandled process exception.\r\n\r\nReport saved:\r\n" + path,
                "Velquarra Mod Manager", MessageBoxButtons.OK, MessageBoxIcon.Error);
        }
        catch
        {
        }
    }
}
'@

function Register-UnhandledExceptionHandlers {
    # Must run before any form exists, or Windows Forms refuses the mode.
    [System.Windows.Forms.Application]::SetUnhandledExceptionMode([System.Windows.Forms.UnhandledExceptionMode]::CatchException)
    [System.Windows.Forms.Application]::add_ThreadException({
        param($threadSender, $threadEvent)
        try {
            $exception = $threadEvent.Exception
            $message = if ($null -ne $exception) { $exception.ToString() } else { 'Unhandled UI exception.' }
            Show-Error $message 'Unhandled UI exception'
        } catch {
            try {
                Show-ErrorMessageBox ("Velquarra Mod Manager hit an unhandled UI exception and could not write the normal report.`r`n`r`n" + $_.Exception.Message) $true
            } catch { }
        }
    })
    # The process-wide event may be raised on a thread without a PowerShell
    # runspace, where a script block cannot run at all; the handler is
    # compiled so that it still saves a report and shows a box there.
    if (-not ('VqmProcessExceptionHandler' -as [type])) {
        Add-Type -ReferencedAssemblies @('System.Windows.Forms.dll', ([psobject].Assembly.Location)) -TypeDefinition $script:ProcessExceptionHandlerSource
    }
    $reportScript = {
        param([string]$Message)
        $saved = Save-ErrorReport 'Unhandled process exception' $Message
        Show-ErrorMessageBox "Velquarra Mod Manager hit an unhandled process exception.`r`n`r`nReport saved:`r`n$($saved.Path)" $false
    }
    [VqmProcessExceptionHandler]::Register($reportScript, (Get-SupportReportDirectory), $script:LogLines)
}

function Export-SupportReport {
    Assert-GameRootEntered
    $report = Invoke-ManagerJson @('support-report-url', $script:GameRoot, $script:CatalogUrl, $script:ManagerReleaseUrl)
    $directory = Get-SupportReportDirectory
    $null = [System.IO.Directory]::CreateDirectory($directory)
    $path = Join-Path $directory ('support-report-{0}.json' -f (Get-ReportTimestamp))
    $json = ConvertTo-Json -InputObject $report -Depth 100
    Write-Utf8File $path $json
    if ((Get-PropertyValue $report 'ok' $false) -eq $true) {
        Set-Status "Support report saved: $path"
    } else {
        Set-Status "Support report saved with issue details: $path"
    }
    Show-SupportReportDialog $path $json
}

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
