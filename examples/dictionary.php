# Data dictionary of <?= $DatabaseTitle ?>


<?php foreach ($DB->Tables() as $table):
    $keys = $DB->KeyFieldNames($table); ?>
## <?= $table ?>


<?= $keys ? "Primary key: " . implode(", ", $keys) : "No primary key" ?>


| Column | Type | Null | Key |
|---|---|---|---|
<?php foreach ($DB->Fields($table) as $f): ?>
| <?= $f["NAME"] ?> | <?= $DB->SqlType($f) ?> | <?= $f["NOT NULL"] ? "NOT NULL" : "" ?> | <?= $DB->IsKeyField($table, $f) ? "yes" : "" ?> |
<?php endforeach; ?>

<?php endforeach; ?>
