import "./services/menu";
