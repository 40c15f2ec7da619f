# Stand-ins for the controls the window's logic touches, each with only the
# members that logic uses: labels with Text, buttons with Enabled, a log box
# that appends text; the grid is the Windows Forms stand-in grid with the
# window's columns. Load it after the window script's definitions;
# Use-StandInWindow puts them in place.

. (Join-Path $PSScriptRoot 'WindowStandIns.ps1')

class StandInLogBox {
    [string]$Text = ''
    [void] AppendText([string]$value) { $this.Text += $value }
}

$script:GridColumnNames = @('Select', 'Kind', 'Source', 'Id', 'Name', 'Status', 'Installed', 'Enabled',
    'InstalledVersion', 'CatalogVersion', 'Size', 'Folder', 'Dependencies')

function New-StandInGrid {
    $grid = New-Object System.Windows.Forms.DataGridView
    foreach ($name in $script:GridColumnNames) {
        $column = if ($name -eq 'Select') { New-Object System.Windows.Forms.DataGridViewCheckBoxColumn } else { New-Object System.Windows.Forms.DataGridViewTextBoxColumn }
        $column.Name = $name
        $null = $grid.Columns.Add($column)
    }
    $grid
}

# Puts a stand-in for every control of the window into the script state; the
# window itself stays null, as under a test there is none to paint.
function Use-StandInWindow {
    $script:Form = $null
    $script:Grid = New-StandInGrid
    $script:StatusLabel = [pscustomobject]@{ Text = '' }
    $script:RuntimeStatusLabel = [pscustomobject]@{ Text = '' }
    $script:FrameworkStatusLabel = [pscustomobject]@{ Text = '' }
    $script:InstallRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:UninstallRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:RepairRuntimeButton = [pscustomobject]@{ Enabled = $true }
    $script:LogTextBox = [StandInLogBox]::new()
    $script:LogLines = New-Object System.Collections.Generic.List[string]
}

# The grid's rows as lists of cell texts, for comparing whole rows.
function Get-StandInRowTexts([string[]]$Columns) {
    foreach ($row in $script:Grid.Rows) {
        , @($Columns | ForEach-Object { [string]$row.Cells[$_].Value })
    }
}

function Set-StandInTicks([int[]]$Indexes) {
    for ($i = 0; $i -lt $script:Grid.Rows.Count; $i++) {
        $script:Grid.Rows[$i].Cells['Select'].Value = ($Indexes -contains $i)
    }
}

function Get-ButtonStates {
    @($script:InstallRuntimeButton.Enabled, $script:UninstallRuntimeButton.Enabled, $script:RepairRuntimeButton.Enabled)
}
