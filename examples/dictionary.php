# Data dictionary of <?= $DatabaseTitle ?>


<?php foreach ($DB->Tables() as $table):
    $keys = $DB->KeyFieldNames($table); ?>
## <?= $table ?><?= $DB->IsView($table) ? " (view)" : "" ?>


<?php if ($DB->TableComment($table) !== ""): ?>
<?= $DB->TableComment($table) ?>


<?php endif; ?>
<?php if (!$DB->IsView($table)): ?>
<?= $keys ? "Primary key: " . implode(", ", $keys) : "No primary key" ?>


<?php endif; ?>
| Column | Type | Null | Key | Default | Comment |
|---|---|---|---|---|---|
<?php foreach ($DB->Fields($table) as $f): ?>
| <?= $f["NAME"] ?> | <?= $DB->SqlType($f) ?> | <?= $f["NOT NULL"] ? "NOT NULL" : "" ?> | <?= $DB->IsKeyField($table, $f) ? "yes" : "" ?> | <?= $f["AUTO_INCREMENT"] ? "generated" : ($f["DEFAULT"] ?? "") ?> | <?= $f["COMMENT"] ?> |
<?php endforeach; ?>
<?php if ($DB->ForeignKeys($table)): ?>

Foreign keys:
<?php foreach ($DB->ForeignKeys($table) as $fk): ?>
- <?= $fk["NAME"] !== "" ? $fk["NAME"] . ": " : "" ?>(<?= implode(", ", $fk["COLUMNS"]) ?>) references <?= $fk["REF_TABLE"] ?> (<?= implode(", ", $fk["REF_COLUMNS"]) ?>)<?= $fk["ON_DELETE"] != "NO ACTION" ? ", on delete " . strtolower($fk["ON_DELETE"]) : "" ?><?= $fk["ON_UPDATE"] != "NO ACTION" ? ", on update " . strtolower($fk["ON_UPDATE"]) : "" ?>

<?php endforeach; ?>
<?php endif; ?>
<?php if ($DB->References($table)): ?>

Referenced by:
<?php foreach ($DB->References($table) as $fk): ?>
- <?= $fk["TABLE"] ?> (<?= implode(", ", $fk["COLUMNS"]) ?>)
<?php endforeach; ?>
<?php endif; ?>
<?php if ($DB->Indexes($table)): ?>

Indexes:
<?php foreach ($DB->Indexes($table) as $index): ?>
- <?= $index["NAME"] ?>: <?= implode(", ", $index["COLUMNS"]) ?><?= $index["PRIMARY"] ? " (primary key)" : ($index["UNIQUE"] ? " (unique)" : "") ?>

<?php endforeach; ?>
<?php endif; ?>

<?php endforeach; ?>
